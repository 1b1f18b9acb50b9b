// Injected failures of the host's platform calls: what each failed call reports, and when faults are due.
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>
#include <cfgmgr32.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <winsim/Handles.h>
#include <winsim/HostFaults.h>
#include <winsim/World.h>

namespace {

using winsim::HostCall;
using winsim::HostFault;

// Filling a buffer with 'x' (0x78) before a call lets a check on failure show that the call wrote
// nothing into it.
constexpr char kFill = 'x';  // what a buffer holds before a call

// One call of a platform function: whether it failed and with which error, in the call's own form.
struct Outcome {
  // True when the call reported failure in its own way: a FAILED HRESULT, an INVALID_HANDLE_VALUE,
  // a FALSE return or a CONFIGRET other than CR_SUCCESS.
  bool failed;
  // The failure code in the call's own form: the HRESULT cast to unsigned for Media Foundation,
  // the CONFIGRET for the configuration manager, GetLastError for the rest; zero when the call
  // succeeded.
  uint32_t error;
};

// Lists present devices of every class under the "USB" enumerator; the caller owns the returned
// set and destroys it.
HDEVINFO UsbDevices() { return SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES); }

// The first device of the USB listing (the root hub); the set is destroyed before returning.
DEVINST FirstDevice() {
  const HDEVINFO set = UsbDevices();
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros return from the enclosing
  // function and so only compile in functions returning void.
  EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  SetupDiDestroyDeviceInfoList(set);
  return data.DevInst;
}

// Enumerates video capture sources; with the single camera SetUp attaches, a success must yield
// exactly one activation object.
Outcome EnumerateSources() {
  IMFAttributes* attributes = nullptr;
  MFCreateAttributes(&attributes, 1);
  attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
  // activates points at a local array and count starts at 7, so on failure the checks prove the
  // call itself reset the pointer to nullptr and the count to 0.
  IMFActivate* earlier[1] = {};
  IMFActivate** activates = earlier;
  UINT32 count = 7;
  const HRESULT hr = MFEnumDeviceSources(attributes, &activates, &count);
  attributes->Release();
  if (FAILED(hr)) {
    EXPECT_EQ(activates, nullptr);
    EXPECT_EQ(count, 0u);
    return {true, static_cast<uint32_t>(hr)};
  }
  EXPECT_EQ(count, 1u);
  // Each activation object is released before the array that holds them is freed with
  // CoTaskMemFree.
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
  return {false, 0};
}

Outcome GetClassDevices() {
  // Clearing the last error first keeps a code left by an earlier call from being read as this
  // call's failure.
  SetLastError(ERROR_SUCCESS);
  const HDEVINFO set = UsbDevices();
  // Failure is judged by the returned handle, and only then is the last error taken as its code.
  if (set == INVALID_HANDLE_VALUE) return {true, GetLastError()};
  SetupDiDestroyDeviceInfoList(set);
  return {false, 0};
}

Outcome GetInstanceId() {
  const HDEVINFO set = UsbDevices();
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  // The id buffer is filled with kFill and required is preset to 5, so on failure the checks show
  // the call wrote neither the id nor the required size.
  char id[260];
  std::memset(id, kFill, sizeof id);
  DWORD required = 5;
  SetLastError(ERROR_SUCCESS);
  const bool ok = SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, &required);
  // Read before SetupDiDestroyDeviceInfoList, so the destroy call that follows cannot replace the
  // error of the call under test.
  const DWORD error = GetLastError();
  SetupDiDestroyDeviceInfoList(set);
  if (ok) return {false, 0};
  EXPECT_EQ(id[0], kFill);
  EXPECT_EQ(required, 5u);
  return {true, error};
}

Outcome GetDeviceId() {
  const DEVINST device = FirstDevice();
  char id[200];
  std::memset(id, kFill, sizeof id);
  // The configuration manager reports its result as the CONFIGRET return value, so no last error
  // is read here.
  const CONFIGRET result = CM_Get_Device_IDA(device, id, sizeof id, 0);
  if (result == CR_SUCCESS) return {false, 0};
  EXPECT_EQ(id[0], kFill);
  return {true, result};
}

// Opens controller 0 by its \\.\HCD0 name for writing; every caller closes the handle it gets.
HANDLE OpenController() {
  return CreateFileA("\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

Outcome OpenFile() {
  SetLastError(ERROR_SUCCESS);
  const HANDLE file = OpenController();
  if (file == INVALID_HANDLE_VALUE) return {true, GetLastError()};
  CloseHandle(file);
  return {false, 0};
}

// One name request to the controller; a failure returns no bytes and leaves the buffer as it was.
Outcome AskController(DWORD code) {
  const HANDLE controller = OpenController();
  // The record is filled with kFill and returned is set to 99, so a failed request is proved to
  // have written nothing: returned must drop to 0 and the record must keep its fill.
  USB_HCD_DRIVERKEY_NAME name;
  std::memset(&name, kFill, sizeof name);
  DWORD returned = 99;
  SetLastError(ERROR_SUCCESS);
  // The same six-byte record serves as both input and output buffer.
  const bool ok = DeviceIoControl(controller, code, &name, sizeof name, &name, sizeof name, &returned, nullptr);
  // Read before CloseHandle so the close cannot replace the request's error.
  const DWORD error = GetLastError();
  CloseHandle(controller);
  if (ok) return {false, 0};
  EXPECT_EQ(returned, 0u);
  // Four kFill bytes read as one little-endian value give 0x78787878, since 'x' is 0x78, so
  // ActualLength must still hold the fill.
  EXPECT_EQ(name.ActualLength, 0x78787878u);
  return {true, error};
}

// Opening the controller goes through CreateFile, which a DeviceIoControl fault does not strike,
// so only the request itself can fail in this row.
Outcome ControlDevice() { return AskController(IOCTL_GET_HCD_DRIVERKEY_NAME); }

// Each run function calls the platform function named by call exactly once, so every run advances
// that call's fault count by one.
struct CallCase {
  const char* name;
  HostCall call;
  uint32_t error;  // a failure the platform call gives
  // Runs that one call and reports whether it failed and with what code.
  Outcome (*run)();
};

// One camera on controller 0; faults cleared before and after.
class HostFaults : public testing::Test {
 protected:
  // Faults are cleared both here and in TearDown, so a fault left by one test never reaches the
  // next.
  void SetUp() override {
    winsim::ClearHostFaults();
    winsim::World::Get().Clear();
    // This one camera is why EnumerateSources expects a count of 1 on success.
    winsim::World::Get().Attach(winsim::MakeCamera("cam", L"Cam", 0x04B4, 0x00F3));
  }
  void TearDown() override {
    winsim::ClearHostFaults();
    winsim::World::Get().Clear();
  }
};

// Runs each CallCase row on the HostFaults fixture.
class EachCall : public HostFaults, public testing::WithParamInterface<CallCase> {};

TEST_P(EachCall, FailsTheCallsAfterItsCountForItsTimes) {
  const CallCase& row = GetParam();
  // With after = 1 and times = 2, the first run passes, the second and third fail and the fourth
  // passes again, which is the pattern in failedInTurn.
  winsim::InjectHostFault({.call = row.call, .error = row.error, .after = 1, .times = 2});
  // The handle count taken here and compared at the end shows that each run closes what it opened,
  // on the failing path as well as the passing one.
  const std::size_t handles = winsim::OpenHandleCount();
  const std::vector<bool> failedInTurn = {false, true, true, false};
  for (bool failed : failedInTurn) {
    const Outcome outcome = row.run();
    EXPECT_EQ(outcome.failed, failed);
    if (failed) {
      // Compared in the call's own form, so the configuration manager row expects
      // CR_NO_SUCH_DEVNODE itself, not a Win32 code.
      EXPECT_EQ(outcome.error, row.error);
    }
  }
  EXPECT_EQ(winsim::OpenHandleCount(), handles);
}

// Six rows, one for each HostCall under test; the lambda makes each row's name the test's name
// suffix.
INSTANTIATE_TEST_SUITE_P(
    Calls, EachCall,
    testing::Values(CallCase{"EnumDeviceSources", HostCall::kMFEnumDeviceSources, static_cast<uint32_t>(E_OUTOFMEMORY),
                             EnumerateSources},
                    CallCase{"GetClassDevs", HostCall::kSetupDiGetClassDevs, ERROR_NOT_ENOUGH_MEMORY, GetClassDevices},
                    CallCase{"GetDeviceInstanceId", HostCall::kSetupDiGetDeviceInstanceId, ERROR_INVALID_PARAMETER,
                             GetInstanceId},
                    CallCase{"GetDeviceId", HostCall::kCMGetDeviceId, CR_NO_SUCH_DEVNODE, GetDeviceId},
                    CallCase{"CreateFile", HostCall::kCreateFile, ERROR_ACCESS_DENIED, OpenFile},
                    CallCase{"DeviceIoControl", HostCall::kDeviceIoControl, ERROR_GEN_FAILURE, ControlDevice}),
    [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// The fault carries an ioControlCode, so only DeviceIoControl requests with that code fail; the
// driver-key requests before and after it still pass.
TEST_F(HostFaults, RequestFaultFailsOnlyItsRequest) {
  winsim::InjectHostFault(
      {.call = HostCall::kDeviceIoControl, .error = ERROR_GEN_FAILURE, .ioControlCode = IOCTL_USB_GET_ROOT_HUB_NAME});
  EXPECT_FALSE(AskController(IOCTL_GET_HCD_DRIVERKEY_NAME).failed);
  EXPECT_TRUE(AskController(IOCTL_USB_GET_ROOT_HUB_NAME).failed);
  EXPECT_FALSE(AskController(IOCTL_GET_HCD_DRIVERKEY_NAME).failed);
}

TEST_F(HostFaults, FirstDueFaultGivesTheErrorAndEveryFaultCounts) {
  // Trace: the second fault has no after, so it is due from the first open, while this one skips
  // one open and then fails once. Open 1 sees only the second fault (ERROR_GEN_FAILURE); open 2
  // sees both and the earlier-injected one gives its error (ERROR_ACCESS_DENIED); open 3 sees only
  // the second fault again, because this one has used its single time.
  winsim::InjectHostFault({.call = HostCall::kCreateFile, .error = ERROR_ACCESS_DENIED, .after = 1, .times = 1});
  winsim::InjectHostFault({.call = HostCall::kCreateFile, .error = ERROR_GEN_FAILURE});
  EXPECT_EQ(OpenFile().error, static_cast<uint32_t>(ERROR_GEN_FAILURE));
  EXPECT_EQ(OpenFile().error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenFile().error, static_cast<uint32_t>(ERROR_GEN_FAILURE));
}

TEST_F(HostFaults, ClearingEndsEveryFault) {
  // A fault given without after or times fails this call until ClearHostFaults, after which the
  // same call passes.
  winsim::InjectHostFault({.call = HostCall::kSetupDiGetClassDevs, .error = ERROR_NOT_ENOUGH_MEMORY});
  ASSERT_TRUE(GetClassDevices().failed);
  winsim::ClearHostFaults();
  EXPECT_FALSE(GetClassDevices().failed);
}

struct BadFault {
  const char* name;
  HostFault fault;
};

class RefusedFault : public HostFaults, public testing::WithParamInterface<BadFault> {};

// Each row must be refused with std::invalid_argument and must leave nothing behind: three
// different platform calls all pass afterwards.
TEST_P(RefusedFault, ThrowsAndFailsNothing) {
  EXPECT_THROW(winsim::InjectHostFault(GetParam().fault), std::invalid_argument);
  EXPECT_FALSE(GetClassDevices().failed);
  EXPECT_FALSE(EnumerateSources().failed);
  EXPECT_FALSE(ControlDevice().failed);
}

// Rows: no error given; an HRESULT of 1, which FAILED does not count as a failure; zero times; a
// request code on a call other than DeviceIoControl; and ERROR_SUCCESS as a DeviceIoControl error.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedFault,
    testing::Values(BadFault{"NoError", {.call = HostCall::kSetupDiGetClassDevs}},
                    BadFault{"SuccessHresult", {.call = HostCall::kMFEnumDeviceSources, .error = 1}},
                    BadFault{"NoCall", {.call = HostCall::kSetupDiGetClassDevs, .error = 8, .times = 0}},
                    BadFault{
                        "RequestOfAnotherCall",
                        {.call = HostCall::kCreateFile, .error = 5, .ioControlCode = IOCTL_GET_HCD_DRIVERKEY_NAME}},
                    BadFault{"SuccessfulRequest", {.call = HostCall::kDeviceIoControl, .error = ERROR_SUCCESS}}),
    [](const testing::TestParamInfo<BadFault>& info) { return std::string(info.param.name); });

}  // namespace
