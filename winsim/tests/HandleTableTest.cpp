// Kernel handles and device information sets: closing, stale values, kinds kept apart, threads.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <winsim/Handles.h>
#include <winsim/World.h>

namespace {

// An auto-reset, unnamed event that starts non-signalled.
HANDLE NewEvent() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

// Opens host controller 0, which SetUp's Clear leaves in the world.
HANDLE OpenController() {
  return CreateFileA("\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Builds a set of the present devices under the "USB" enumerator, across all setup classes.
HDEVINFO UsbDevices() { return SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES); }

// Runs `call`, which must fail with ERROR_INVALID_HANDLE.
template <typename Call>
void ExpectInvalidHandle(Call call) {
  // The last error is reset first, so an ERROR_INVALID_HANDLE left over from an earlier call
  // cannot satisfy the check.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(call());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

class Handles : public testing::Test {
 protected:
  void SetUp() override { winsim::World::Get().Clear(); }  // controller 0 with its root hub
};

TEST_F(Handles, ClosedEventRefusesEveryCall) {
  const HANDLE event = NewEvent();
  ASSERT_TRUE(CloseHandle(event));
  ExpectInvalidHandle([&] { return CloseHandle(event); });
  ExpectInvalidHandle([&] { return SetEvent(event); });
  ExpectInvalidHandle([&] { return ResetEvent(event); });
  SetLastError(ERROR_SUCCESS);
  // WaitForSingleObject reports failure as WAIT_FAILED rather than FALSE, so ExpectInvalidHandle
  // cannot be used here.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Handles, ClosedDeviceRefusesRequests) {
  const HANDLE controller = OpenController();
  ASSERT_NE(controller, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(controller));
  ExpectInvalidHandle([&] { return CloseHandle(controller); });
  USB_HCD_DRIVERKEY_NAME name{};
  DWORD returned = 0;
  ExpectInvalidHandle([&] {
    return DeviceIoControl(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, &name, sizeof name, &name, sizeof name, &returned,
                           nullptr);
  });
}

TEST_F(Handles, DestroyedSetRefusesEveryCall) {
  const HDEVINFO set = UsbDevices();
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetupDiDestroyDeviceInfoList(set));
  ExpectInvalidHandle([&] { return SetupDiDestroyDeviceInfoList(set); });
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ExpectInvalidHandle([&] { return SetupDiEnumDeviceInfo(set, 0, &data); });
}

// Each call given the wrong kind of handle is refused. The later successful calls show that the
// refusals neither closed nor changed the real handles.
TEST_F(Handles, KindsAreNotClosedByEachOthersCall) {
  const HANDLE event = NewEvent();
  const HDEVINFO set = UsbDevices();
  ExpectInvalidHandle([&] { return CloseHandle(set); });
  ExpectInvalidHandle([&] { return SetupDiDestroyDeviceInfoList(event); });
  ExpectInvalidHandle([&] { return SetEvent(set); });
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_TRUE(CloseHandle(event));
}

// Across 1000 handles of both kinds, opened and closed in turn, every value is new, none equals
// the closed one, and that one stays invalid.
TEST_F(Handles, ClosedValueIsNotGivenOutAgain) {
  const HANDLE stale = NewEvent();
  ASSERT_TRUE(CloseHandle(stale));
  std::set<HANDLE> later;
  for (int i = 0; i < 1000; ++i) {
    const HANDLE handle = i % 2 == 0 ? NewEvent() : UsbDevices();
    later.insert(handle);
    EXPECT_TRUE(i % 2 == 0 ? CloseHandle(handle) : SetupDiDestroyDeviceInfoList(handle));
  }
  EXPECT_EQ(later.size(), 1000u);
  EXPECT_EQ(later.count(stale), 0u);
  ExpectInvalidHandle([&] { return CloseHandle(stale); });
}

// The second CloseHandle of the same event fails, so the count drops only once for it and returns
// exactly to `before`.
TEST_F(Handles, CountFollowsOpensAndCloses) {
  const std::size_t before = winsim::OpenHandleCount();
  const HANDLE event = NewEvent();
  const HDEVINFO set = UsbDevices();
  EXPECT_EQ(winsim::OpenHandleCount(), before + 2);
  CloseHandle(event);
  CloseHandle(event);
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(winsim::OpenHandleCount(), before);
}

// Eight threads race to close one event, and in each of the 50 rounds exactly one close succeeds.
// The losing threads' SetEvent and wait may reach an already closed handle, so their results are
// ignored.
TEST_F(Handles, ConcurrentClosesOfOneHandleSucceedOnce) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    const HANDLE event = NewEvent();
    std::atomic<int> closed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        SetEvent(event);
        WaitForSingleObject(event, 0);
        if (CloseHandle(event)) ++closed;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(closed.load(), 1);
  }
}

}  // namespace
