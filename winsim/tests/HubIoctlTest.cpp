// Host controllers and hubs of the simulated USB tree, pinned by the bytes they answer.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <setupapi.h>
#include <usbioctl.h>
#include <winsim/World.h>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kRootHub = "USB#ROOT_HUB30#4&2DF0468&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
const std::string kExternalHub = "USB#VID_1209&PID_0001#5&F7EED0C&0&3#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
// Far larger than the 35-byte connection record, so the exact answers below also show that the
// returned count follows the record and not the buffer.
constexpr DWORD kConnectionBufferSize = 365;

// Controller 0: a high-speed camera on root port 2, an external hub on root port 3 with a SuperSpeed camera
// on its port 1 (reported at high speed, V2 flags 0x5).
void BuildWorld() {
  // The world is cleared first, so every test that calls this starts with exactly these two
  // cameras.
  winsim::World& world = winsim::World::Get();
  world.Clear();
  winsim::SimCamera camera;
  camera.id = "cam";
  camera.vid = 0x04B4;
  camera.pid = 0x00F3;
  camera.serial = L"SN0001";
  camera.usb.port = 2;
  world.Attach(camera);
  // The same SimCamera is reused for the second device: vid stays 0x04B4, while id, pid, serial
  // and the whole usb placement are replaced.
  camera.id = "behind-hub";
  camera.pid = 0x00F4;
  camera.serial.clear();
  camera.usb = {0, {3}, 1, 2, 0x5};
  world.Attach(camera);
}

struct Answer {
  // The BOOL result of DeviceIoControl.
  bool ok;
  // GetLastError after the call; it stays ERROR_SUCCESS when the call set nothing, since Ask
  // clears it first.
  DWORD error;
  Bytes bytes;  // as many as were returned
};

// An opened \\.\<name>, closed at the end of the test.
class Device {
 public:
  explicit Device(const std::string& name)
      : handle_(CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr)) {}
  ~Device() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  // Copying is deleted so that the handle is closed by exactly one object.
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Sends `request`, zero-padded to `size`, in a buffer of `size` bytes that also takes the answer.
  Answer Ask(DWORD code, Bytes request, DWORD size) const {
    // request is taken by value, so the padding and the later shrink never touch the caller's
    // bytes; resize fills the added bytes with zeros.
    request.resize(size);
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    // One buffer carries the request in and the answer out, so the answer is read from the very
    // bytes that held the request.
    const bool ok = DeviceIoControl(handle_, code, request.data(), size, request.data(), size, &returned, nullptr);
    // Shrinking to returned drops every byte the call did not report; a refusal that reports 0
    // gives an empty answer, as HubRefusal expects.
    request.resize(returned);
    return {ok, GetLastError(), request};
  }

 private:
  HANDLE handle_;
};

// Little-endian encoding: Le32(3) gives {3, 0, 0, 0} and Le32(0x220424) gives {0x24, 0x04, 0x22,
// 0x00}.
Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// Joins the parts in order; Concat({Le32(2), Bytes(6)}) is ten bytes, the port index followed by
// six zeros.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

uint32_t ReadLe32(const Bytes& bytes, size_t offset) {
  uint32_t value = 0;
  // memcpy reads the four bytes at offset in host order, which on Windows is little-endian, and
  // needs no alignment; offset + 4 must not pass the end of bytes.
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::string NameAt(const Bytes& bytes, size_t offset) {
  std::string name;
  // Reads UTF-16LE units two bytes at a time until a zero unit or until fewer than two bytes
  // remain; each unit's high byte must be zero, so "AB" is stored as 0x41 0x00 0x42 0x00.
  for (size_t i = offset; i + 1 < bytes.size() && (bytes[i] != 0 || bytes[i + 1] != 0); i += 2) {
    EXPECT_EQ(bytes[i + 1], 0) << "non-ASCII unit";
    name += static_cast<char>(bytes[i]);
  }
  return name;
}

// Turns a row's name into the test name suffix.
std::string RowName(const char* text) { return text; }

// Sizes, offsets and codes the system relies on, against the platform's values.
struct PlatformValue {
  const char* name;
  // actual comes from the platform headers through sizeof, offsetof or the IOCTL macro; expected
  // is the number the byte strings in the tests below are built on.
  size_t actual;
  size_t expected;
};

class PlatformValues : public testing::TestWithParam<PlatformValue> {};

TEST_P(PlatformValues, MatchThePlatform) { EXPECT_EQ(GetParam().actual, GetParam().expected); }

// These values tie the exact answers below together: a connection record is 35 bytes with PipeList
// at 35, so an answer with no pipes ends with the status field at 31; node information is 76 bytes
// and the V2 record 16.
INSTANTIATE_TEST_SUITE_P(
    UsbRecords, PlatformValues,
    testing::Values(
        PlatformValue{"DeviceDescriptorSize", sizeof(USB_DEVICE_DESCRIPTOR), 18},
        PlatformValue{"DeviceDescriptorIdVendor", offsetof(USB_DEVICE_DESCRIPTOR, idVendor), 8},
        PlatformValue{"DeviceDescriptorIdProduct", offsetof(USB_DEVICE_DESCRIPTOR, idProduct), 10},
        PlatformValue{"HcdDriverKeyNameSize", sizeof(USB_HCD_DRIVERKEY_NAME), 6},
        PlatformValue{"HcdDriverKeyNameName", offsetof(USB_HCD_DRIVERKEY_NAME, DriverKeyName), 4},
        PlatformValue{"RootHubNameSize", sizeof(USB_ROOT_HUB_NAME), 6},
        PlatformValue{"RootHubNameName", offsetof(USB_ROOT_HUB_NAME, RootHubName), 4},
        PlatformValue{"NodeInformationSize", sizeof(USB_NODE_INFORMATION), 76},
        PlatformValue{"NodeInformationPorts",
                      offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts), 6},
        PlatformValue{"PipeInfoSize", sizeof(USB_PIPE_INFO), 11},
        PlatformValue{"ConnectionInformationSize", sizeof(USB_NODE_CONNECTION_INFORMATION), 35},
        PlatformValue{"ConnectionInformationDescriptor", offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceDescriptor),
                      4},
        PlatformValue{"ConnectionInformationIsHub", offsetof(USB_NODE_CONNECTION_INFORMATION, DeviceIsHub), 24},
        PlatformValue{"ConnectionInformationStatus", offsetof(USB_NODE_CONNECTION_INFORMATION, ConnectionStatus), 31},
        PlatformValue{"ConnectionInformationPipes", offsetof(USB_NODE_CONNECTION_INFORMATION, PipeList), 35},
        PlatformValue{"ConnectionInformationExSize", sizeof(USB_NODE_CONNECTION_INFORMATION_EX), 35},
        PlatformValue{"ConnectionInformationExSpeed", offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed), 23},
        PlatformValue{"ConnectionNameSize", sizeof(USB_NODE_CONNECTION_NAME), 10},
        PlatformValue{"ConnectionNameLength", offsetof(USB_NODE_CONNECTION_NAME, ActualLength), 4},
        PlatformValue{"ConnectionNameName", offsetof(USB_NODE_CONNECTION_NAME, NodeName), 8},
        PlatformValue{"ConnectionV2Size", sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2), 16},
        PlatformValue{"ConnectionV2Protocols", offsetof(USB_NODE_CONNECTION_INFORMATION_EX_V2, SupportedUsbProtocols),
                      8},
        PlatformValue{"ConnectionV2Flags", offsetof(USB_NODE_CONNECTION_INFORMATION_EX_V2, Flags), 12},
        PlatformValue{"DevInfoDataSize", sizeof(SP_DEVINFO_DATA), 32},
        PlatformValue{"DevInfoDataDevInst", offsetof(SP_DEVINFO_DATA, DevInst), 20},
        PlatformValue{"HcdDriverKeyNameCode", IOCTL_GET_HCD_DRIVERKEY_NAME, 0x220424},
        PlatformValue{"RootHubNameCode", IOCTL_USB_GET_ROOT_HUB_NAME, 0x220408},
        PlatformValue{"NodeInformationCode", IOCTL_USB_GET_NODE_INFORMATION, 0x220408},
        PlatformValue{"ConnectionInformationCode", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, 0x22040C},
        PlatformValue{"ConnectionNameCode", IOCTL_USB_GET_NODE_CONNECTION_NAME, 0x220414},
        PlatformValue{"ConnectionInformationExCode", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, 0x220448},
        PlatformValue{"ConnectionV2Code", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, 0x22045C}),
    [](const testing::TestParamInfo<PlatformValue>& info) { return RowName(info.param.name); });

struct OpenCase {
  const char* name;
  std::string path;
  bool opens;
};

class OpenByName : public testing::TestWithParam<OpenCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

TEST_P(OpenByName, OpensPresentControllersAndHubsOnly) {
  HANDLE handle =
      CreateFileA(GetParam().path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (GetParam().opens) {
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(handle));
  } else {
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
}

INSTANTIATE_TEST_SUITE_P(
    UsbTree, OpenByName,
    testing::Values(OpenCase{"Controller", "\\\\.\\HCD0", true}, OpenCase{"ControllerAnyCase", "\\\\.\\hcd0", true},
                    OpenCase{"RootHub", "\\\\.\\" + kRootHub, true},
                    OpenCase{"ExternalHub", "\\\\.\\" + kExternalHub, true},
                    OpenCase{"AbsentController", "\\\\.\\HCD1", false}, OpenCase{"NoNumber", "\\\\.\\HCD", false},
                    OpenCase{"WithoutDevicePrefix", "HCD0", false},
                    OpenCase{"UnknownHub", "\\\\.\\USB#ROOT_HUB30#4&0&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}",
                             false}),
    [](const testing::TestParamInfo<OpenCase>& info) { return RowName(info.param.name); });

// A name asked for in two steps: the header-sized request yields the full length, the second the name.
struct NameCase {
  const char* name;
  std::string device;
  DWORD code;
  Bytes header;
  uint32_t actualLength;
  std::string expected;
};

class TwoStepName : public testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

TEST_P(TwoStepName, HeaderGivesTheLengthThenTheWholeRecordTheName) {
  const NameCase& row = GetParam();
  const Device device(row.device);
  ASSERT_TRUE(device.Opened());
  // Example: a bare Bytes(6) header gives lengthAt 0, while Le32(3) plus Bytes(6) is 10 bytes and
  // gives 4, just past the port index.
  const size_t lengthAt = row.header.size() - 6;  // ActualLength comes right before the first name unit
  // The first ask uses exactly the header's size; only ActualLength is checked, and it must
  // already give the full size the record needs.
  const Answer first = device.Ask(row.code, row.header, static_cast<DWORD>(row.header.size()));
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(first.bytes.size(), row.header.size());
  EXPECT_EQ(ReadLe32(first.bytes, lengthAt), row.actualLength);

  // The second ask sends the same header in a buffer of actualLength bytes, and the whole buffer
  // must come back.
  const Answer second = device.Ask(row.code, row.header, row.actualLength);
  ASSERT_TRUE(second.ok) << second.error;
  ASSERT_EQ(second.bytes.size(), row.actualLength);
  // Everything before ActualLength, such as the port index, must come back as it was sent.
  EXPECT_EQ(Bytes(second.bytes.begin(), second.bytes.begin() + lengthAt),
            Bytes(row.header.begin(), row.header.begin() + lengthAt));
  EXPECT_EQ(ReadLe32(second.bytes, lengthAt), row.actualLength);
  EXPECT_EQ(NameAt(second.bytes, lengthAt + 4), row.expected);
  // The name must end in a zero UTF-16 unit, the last two bytes of the record.
  EXPECT_EQ(Bytes(second.bytes.end() - 2, second.bytes.end()), (Bytes{0, 0}));
}

// Each length is the header bytes before the name, plus two bytes per character, plus a two-byte
// terminator: the driver key has 43 characters, so 4 + 86 + 2 = 92; kRootHub has 67, so 4 + 134 +
// 2 = 140; kExternalHub has 74, so 8 + 148 + 2 = 158; the camera's port has no name, so 8 + 0 + 2
// = 10.
INSTANTIATE_TEST_SUITE_P(UsbTree, TwoStepName,
                         testing::Values(NameCase{"HcdDriverKey", "HCD0", IOCTL_GET_HCD_DRIVERKEY_NAME, Bytes(6), 92,
                                                  "{36fc9e60-c465-11cf-8056-444553540000}\\0000"},
                                         NameCase{"RootHub", "HCD0", IOCTL_USB_GET_ROOT_HUB_NAME, Bytes(6), 140,
                                                  kRootHub},
                                         NameCase{"ExternalHubOnPort3", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                  Concat({Le32(3), Bytes(6)}), 158, kExternalHub},
                                         NameCase{"CameraPortHasNoName", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_NAME,
                                                  Concat({Le32(2), Bytes(6)}), 10, ""}),
                         [](const testing::TestParamInfo<NameCase>& info) { return RowName(info.param.name); });

// One request to a hub and the exact bytes it answers.
struct AnswerCase {
  const char* name;
  std::string hub;
  DWORD code;
  Bytes request;
  DWORD size;
  Bytes expected;
};

class HubAnswer : public testing::TestWithParam<AnswerCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

// The whole answer is compared, so both its content and its returned count are pinned.
TEST_P(HubAnswer, IsExactly) {
  const AnswerCase& row = GetParam();
  const Device hub(row.hub);
  ASSERT_TRUE(hub.Opened());
  const Answer answer = hub.Ask(row.code, row.request, row.size);
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.bytes, row.expected);
}

// Each of these 18-byte records appears at offsets 4 to 21 of a connection answer, right after the
// port index.
const Bytes kCameraDescriptor = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0xB4,
                                 0x04, 0xF3, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
const Bytes kSuperSpeedCameraDescriptor = {0x12, 0x01, 0x20, 0x03, 0xEF, 0x02, 0x01, 0x09, 0xB4,
                                           0x04, 0xF4, 0x00, 0x00, 0x01, 0x01, 0x02, 0x00, 0x01};
const Bytes kHubDescriptor = {0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x01, 0x40, 0x09,
                              0x12, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01};

// Hub descriptor of a four-port hub: length 9, type 0x29, 4 ports, 100 ms power-on time; masks zero.
Bytes NodeInformation(bool busPowered) {
  // Le32(UsbHub) is the node type, then 7 hub-descriptor bytes, 64 zero bytes and the bus-powered
  // flag: 4 + 7 + 64 + 1 = 76 bytes, matching sizeof(USB_NODE_INFORMATION), with the port count
  // landing at offset 6.
  return Concat({Le32(UsbHub), {0x09, 0x29, 0x04, 0x00, 0x00, 0x32, 0x00}, Bytes(64), {busPowered}});
}

// Each connection answer is 4 + 18 + 5 + 4 + 4 = 35 bytes: the index, the descriptor, then the
// configuration at 22, offset 23, DeviceIsHub at 24, a two-byte address at 25, a zero pipe count
// at 27 and ConnectionStatus 1 at 31. In the Ex records offset 23 is Speed, so it reads 0x02 where
// the plain record reads 0. The V2 rows echo the index and the length of 16.
INSTANTIATE_TEST_SUITE_P(
    UsbTree, HubAnswer,
    testing::Values(
        AnswerCase{"CameraConnection", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(2),
                   kConnectionBufferSize,
                   // index, descriptor, configuration 1, not low speed, not a hub, address 1, no pipes, connected
                   Concat({Le32(2), kCameraDescriptor, {0x01, 0x00, 0x00, 0x01, 0x00}, Le32(0), Le32(1)})},
        AnswerCase{"CameraConnectionEx", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Le32(2),
                   kConnectionBufferSize,
                   Concat({Le32(2), kCameraDescriptor, {0x01, 0x02, 0x00, 0x01, 0x00}, Le32(0), Le32(1)})},
        AnswerCase{"HubConnection", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(3), kConnectionBufferSize,
                   Concat({Le32(3), kHubDescriptor, {0x01, 0x00, 0x01, 0x02, 0x00}, Le32(0), Le32(1)})},
        AnswerCase{"EmptyPort", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(4), kConnectionBufferSize,
                   Concat({Le32(4), Bytes(31)})},
        AnswerCase{"BehindHubConnectionEx", kExternalHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, Le32(1),
                   kConnectionBufferSize,
                   Concat({Le32(1), kSuperSpeedCameraDescriptor, {0x01, 0x02, 0x00, 0x03, 0x00}, Le32(0), Le32(1)})},
        AnswerCase{"BehindHubV2", kExternalHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2,
                   Concat({Le32(1), Le32(16), Le32(0x4), Le32(0)}), 16,
                   Concat({Le32(1), Le32(16), Le32(0x4), Le32(0x5)})},
        AnswerCase{"V2AnswersOnlyAskedProtocols", kRootHub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2,
                   Concat({Le32(2), Le32(16), Le32(0xFF), Le32(0)}), 16,
                   Concat({Le32(2), Le32(16), Le32(0x7), Le32(0)})},
        AnswerCase{"RootHubNode", kRootHub, IOCTL_USB_GET_NODE_INFORMATION, {}, 76, NodeInformation(false)},
        AnswerCase{"ExternalHubNode", kExternalHub, IOCTL_USB_GET_NODE_INFORMATION, {}, 76, NodeInformation(true)}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return RowName(info.param.name); });

// Requests a hub refuses, and the error of each.
struct RefusalCase {
  const char* name;
  DWORD code;
  Bytes request;
  DWORD size;
  DWORD error;
};

class HubRefusal : public testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override { BuildWorld(); }
};

// Every row goes to the root hub.
TEST_P(HubRefusal, FailsWithTheError) {
  const Device hub(kRootHub);
  const Answer answer = hub.Ask(GetParam().code, GetParam().request, GetParam().size);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, GetParam().error);
  // A refusal must return no bytes at all, besides failing with its error.
  EXPECT_TRUE(answer.bytes.empty());
}

// Ports 0 and 5 lie outside the root hub's four ports; 34 bytes is one short of the 35-byte
// record; a V2 length of 15 is not the record's 16; and a controller request sent to a hub is
// refused as a function the hub lacks.
INSTANTIATE_TEST_SUITE_P(
    UsbTree, HubRefusal,
    testing::Values(
        RefusalCase{"PortZero", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(0), kConnectionBufferSize,
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"PortBeyondTheHub", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(5), kConnectionBufferSize,
                    ERROR_INVALID_PARAMETER},
        RefusalCase{"ShortBuffer", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(2), 34, ERROR_INSUFFICIENT_BUFFER},
        RefusalCase{"V2WrongLength", IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2,
                    Concat({Le32(2), Le32(15), Le32(0x4), Le32(0)}), 16, ERROR_INVALID_PARAMETER},
        RefusalCase{"ControllerRequest", IOCTL_GET_HCD_DRIVERKEY_NAME, {}, 6, 1 /* ERROR_INVALID_FUNCTION */}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return RowName(info.param.name); });

struct PortCountCase {
  const char* name;
  std::vector<int> ports;
  uint8_t expected;
};

class HubPortCount : public testing::TestWithParam<PortCountCase> {};

// Each listed port gets one camera with default settings on the root hub; the answered port count
// must be the highest attached port, but never less than 4.
TEST_P(HubPortCount, CoversTheHighestPortAndAtLeastFour) {
  winsim::World& world = winsim::World::Get();
  world.Clear();
  for (const int port : GetParam().ports) {
    winsim::SimCamera camera;
    camera.id = std::to_string(port);
    camera.usb.port = port;
    world.Attach(camera);
  }
  const Device hub(kRootHub);
  const Answer answer = hub.Ask(IOCTL_USB_GET_NODE_INFORMATION, {}, sizeof(USB_NODE_INFORMATION));
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.bytes.size(), 76u);
  EXPECT_EQ(answer.bytes[offsetof(USB_NODE_INFORMATION, u.HubInformation.HubDescriptor.bNumberOfPorts)],
            GetParam().expected);
}

// The port count is a single byte, so 255 is the highest that fits; a camera on port 256 is left
// off and the count falls back to 4.
INSTANTIATE_TEST_SUITE_P(UsbTree, HubPortCount,
                         testing::Values(PortCountCase{"Empty", {}, 4}, PortCountCase{"LowPorts", {1, 2}, 4},
                                         PortCountCase{"Port7", {2, 7}, 7}, PortCountCase{"Port255", {255}, 255},
                                         PortCountCase{"Port256IsLeftOff", {256}, 4}),
                         [](const testing::TestParamInfo<PortCountCase>& info) { return RowName(info.param.name); });

TEST(UsbTree, OpenHubKeepsAnsweringFromTheTreeItWasOpenedOn) {
  BuildWorld();
  const Device hub(kRootHub);
  // The hub is opened before Clear; its answer below must still carry the port-2 camera, while a
  // fresh open of the external hub must fail.
  winsim::World::Get().Clear();
  const Answer answer = hub.Ask(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(2), kConnectionBufferSize);
  ASSERT_TRUE(answer.ok);
  // Bytes 4 to 21 are the 18-byte device descriptor that follows the 4-byte port index.
  EXPECT_EQ(Bytes(answer.bytes.begin() + 4, answer.bytes.begin() + 22), kCameraDescriptor);
  EXPECT_FALSE(Device(kExternalHub).Opened());
}

TEST(UsbTree, CameraOnATakenPortIsLeftOff) {
  BuildWorld();
  winsim::SimCamera second;
  second.id = "second";
  second.vid = 0x1111;
  second.usb.port = 2;
  // Port 2 already holds the first camera; after this attach, port 2 must still answer with the
  // first camera's descriptor.
  winsim::World::Get().Attach(second);
  const Device hub(kRootHub);
  const Answer answer = hub.Ask(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, Le32(2), kConnectionBufferSize);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(Bytes(answer.bytes.begin() + 4, answer.bytes.begin() + 22), kCameraDescriptor);
}

}  // namespace
