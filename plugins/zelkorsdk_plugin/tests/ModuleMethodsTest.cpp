// Image controls, stream parameters, registers, the IMU and the margin run through the channel on simulated cameras.
#include <algorithm>
#include <cstring>

#include <testsupport/GmslCameras.h>
#include <testsupport/ModuleCameras.h>
#include <winsim/DebugOutput.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

using testsupport::kMcuAddress;
using winsim::Blob;

// Both table tests pass it: with malformed arguments it shows that the argument checks answer
// first, and with well-formed ones it makes the handler reach the lookup and fail there.
constexpr int kUnknown = 999;  // never issued

// The error reply a handler gives when it catches a failure: the plugin's own code, the method's
// message, and details holding either the caught exception's text or, on the generic webcam, the
// SDK's return code.
HostReply Failure(const std::string& text, EncodableValue details) {
  return Error("ZELKORSDK_ERROR", text, std::move(details));
}

EncodableValue Text(const char* text) { return dart::String(text); }
EncodableValue Pair(int64_t a, int64_t b) { return dart::List({dart::Int(a), dart::Int(b)}); }
// A one-element list: getCurrentGain and its like require exactly this form, while getMaxFPS and
// the other bare-integer methods reject it with "Handle ID must be an integer".
EncodableValue Handle(int64_t id) { return dart::List({dart::Int(id)}); }
EncodableValue HandleMap(EncodableValue id, std::vector<std::pair<const char*, EncodableValue>> rest = {}) {
  flutter::EncodableMap map{{dart::String("handleId"), std::move(id)}};
  // emplace leaves a key that is already present untouched, so an entry of rest never replaces
  // "handleId", and of two equal keys in rest the earlier one is kept.
  for (auto& [key, value] : rest) map.emplace(dart::String(key), std::move(value));
  return EncodableValue(std::move(map));
}

// A generic I2C call's keys: `rest`, then those it lacks of the EEPROM's bus address, 2-byte register 0x10 and
// `dataLen`.
EncodableValue I2cMap(EncodableValue id, int64_t dataLen,
                      std::vector<std::pair<const char*, EncodableValue>> rest = {}) {
  // The defaults go after the caller's pairs, so a caller's key outranks them: I2cMap(id, 4,
  // {{"regAddr", 0}}) reads register 0 instead of 0x10.
  rest.insert(rest.end(), {{"slvAddr", dart::Int(testsupport::kEepromAddress)},
                           {"regLen", dart::Int(2)},
                           {"regAddr", dart::Int(0x10)},
                           {"dataLen", dart::Int(dataLen)}});
  return HandleMap(std::move(id), std::move(rest));  // the first of a key stays
}

// The text of the std::bad_variant_access that a handler's std::get throws when the value holds
// another alternative, such as a string where an integer is read, or 5000000000 where a 32-bit
// integer is read.
const char kVariant[] = "std::get: wrong index for variant";

// One case of a table test; the second table leaves expected empty because it compares every row
// with InvalidHandle().
struct Row {
  const char* method;
  EncodableValue arguments;
  HostReply expected;
};

// Argument failures come before the lookup: the handle is never issued.
TEST_F(Channel, AnswersArgumentFailuresBeforeTheLookup) {
  // The one-element rule is checked before the element's type: a bare integer and a two-element
  // pair both fail with this text.
  const std::string one = "Arguments must be a list of 1 element: [handleId]";
  // Each row fails on its arguments in a different way: a wrong element count, a std::get on a
  // value of another type or width, or an absent map key (map::at). genericI2CWrite alone compares
  // dataLen with the data's size and replies INVALID_ARGUMENT, here 3 against two elements; a
  // string or a byte buffer as data is refused as not a list. runGmslMarginAlgo answers with its
  // own codes and prefixes the exception text.
  const Row rows[] = {
      {"setUVCImageProcessing", dart::List({dart::Int(kUnknown), dart::Int(2), dart::Int(3)}),
       Failure("Failed to set UVC image processing",
               Text("Arguments must be a list of 4 elements: [handleId, propId, value, flag]"))},
      {"setISPImageProcessing", dart::List({dart::Int(kUnknown), dart::Int(6), dart::Int(5000000000)}),
       Failure("Failed to set ISP image processing", Text(kVariant))},
      {"setISPImageProcessingDefault", dart::Int(kUnknown),
       Failure("Failed to set ISP image processing default", dart::String(one))},
      {"getCurrentGain", dart::Int(kUnknown), Failure("Failed to get current gain", dart::String(one))},
      {"getCurrentExposure", Pair(kUnknown, 1), Failure("Failed to get current exposure", dart::String(one))},
      {"getMaxFPS", Handle(kUnknown), Failure("Failed to get max FPS", Text("Handle ID must be an integer"))},
      {"setMaxFPS", Handle(kUnknown),
       Failure("Failed to set max FPS", Text("Arguments must be a list of 2 elements: [handleId, fps]"))},
      {"getThroughPut", Text("1"), Failure("Failed to get throughput", Text("Handle ID must be an integer"))},
      {"setThroughPut", dart::List({dart::Int(kUnknown), Text("x")}),
       Failure("Failed to set throughput", Text(kVariant))},
      {"resetUVC", dart::Int(int64_t{1} << 40), Failure("Failed to reset UVC", Text("Handle ID must be an integer"))},
      {"getTimestamp", dart::Null(), Failure("Failed to get timestamp", Text("Handle ID must be an integer"))},
      {"resetTimestamp", dart::Double(1), Failure("Failed to reset timestamp", Text("Handle ID must be an integer"))},
      {"getFrameCount", Handle(1), Failure("Failed to get frame count", Text("Handle ID must be an integer"))},
      {"resetFrameCount", Text("1"), Failure("Failed to reset frame count", Text("Handle ID must be an integer"))},
      {"getUSBFirmwareVersion", Handle(1),
       Failure("Failed to get USB firmware version", Text("Handle ID must be an integer"))},
      {"gotoFX3ProgramMode", Handle(1),
       Failure("Failed to goto FX3 program mode", Text("Handle ID must be an integer"))},
      {"cleanSensorFW", Handle(1), Failure("Failed to clean sensor firmware", Text("Handle ID must be an integer"))},
      {"enableIMUMode", Handle(kUnknown), Failure("Failed to enable IMU mode", Text("Arguments must be a map"))},
      {"enableIMUMode", HandleMap(dart::Int(kUnknown)), Failure("Failed to enable IMU mode", Text("map::at"))},
      {"rebootIMUMode", HandleMap(dart::Int(kUnknown), {{"mode", dart::Int(int64_t{1} << 33)}}),
       Failure("Failed to reset IMU mode", Text(kVariant))},
      {"getISPUData", dart::Map({}), Failure("Failed to get ISPU data", Text("map::at"))},
      {"getISPImageProcessing", dart::List({dart::Int(1), dart::Int(2), dart::Int(3)}),
       Failure("Failed to get ISP image processing",
               Text("Arguments must be a list of 2 elements: [handleId, propId]"))},
      {"getUVCImageProcessingRange", dart::List({dart::Int(kUnknown), Text("x")}),
       Failure("Failed to get UVC image processing range", Text(kVariant))},
      {"getHeaderVersion", dart::Int(int64_t{1} << 40),
       Failure("Failed to get header version", Text("Handle ID must be an integer"))},
      {"getBootdataHeaderV2", Handle(1),
       Failure("Failed to get BootdataHeaderV2", Text("Handle ID must be an integer"))},
      {"genericI2CRead", Handle(kUnknown),
       Failure("Failed to perform generic I2C read", Text("Arguments must be a map"))},
      {"genericI2CRead",
       HandleMap(dart::Int(kUnknown),
                 {{"slvAddr", dart::Int(0x54)}, {"regAddr", dart::Int(0)}, {"dataLen", dart::Int(1)}}),
       Failure("Failed to perform generic I2C read", Text("map::at"))},
      {"ap1302I2CRead", HandleMap(dart::Int(kUnknown), {{"regAddr", Text("1")}}),
       Failure("Failed to perform AP1302 I2C read", Text(kVariant))},
      {"genericI2CWrite", I2cMap(dart::Int(kUnknown), 3, {{"data", Pair(1, 2)}}),
       Error("INVALID_ARGUMENT", "Data length does not match dataLen argument")},
      {"genericI2CWrite", I2cMap(dart::Int(kUnknown), 2, {{"data", Text("ab")}}),
       Failure("Failed to perform generic I2C write", Text("Data must be a list"))},
      {"genericI2CWrite", I2cMap(dart::Int(kUnknown), 2, {{"data", dart::Bytes({1, 2})}}),
       Failure("Failed to perform generic I2C write", Text("Data must be a list"))},
      {"genericI2CWrite", I2cMap(dart::Int(kUnknown), 2),
       Failure("Failed to perform generic I2C write", Text("map::at"))},
      {"genericI2CWrite", Pair(kUnknown, 1),
       Failure("Failed to perform generic I2C write", Text("Arguments must be a map"))},
      {"sensorRegisterRead",
       HandleMap(dart::Int(kUnknown), {{"sid", dart::Int(int64_t{1} << 33)}, {"addr", dart::Int(0)}}),
       Failure("Failed to perform sensor register read", Text(kVariant))},
      {"sensorRegisterWrite",
       HandleMap(dart::Int(kUnknown),
                 {{"sid", dart::Int(int64_t{1} << 33)}, {"addr", dart::Int(0)}, {"data", dart::Int(0)}}),
       Failure("Failed to perform sensor register write", Text(kVariant))},
      {"ap1302I2CWrite", HandleMap(dart::Int(kUnknown), {{"regAddr", dart::Int(1)}}),
       Failure("Failed to perform AP1302 I2C write", Text("map::at"))},
      {"runGmslMarginAlgo", Handle(kUnknown),
       Error("INVALID_ARGUMENT", "Arguments must be a list of 2 elements: [handleId, iteration]")},
      {"runGmslMarginAlgo", dart::List({dart::Int(kUnknown), Text("1")}),
       Error("ZELKORSDK_ERROR", std::string("Exception in handleRunGmslMarginAlgo: ") + kVariant)},
  };
  for (const Row& row : rows) EXPECT_REPLY(Call(row.method, row.arguments), row.expected) << row.method;
}

TEST_F(Channel, AnswersWellFormedCallsOnAnUnknownHandleWithInvalidHandle) {
  // Every row has the right shape and types, so the handler gets past its argument checks and
  // fails only on the lookup of a handle that was never issued.
  const Row rows[] = {
      {"setUVCImageProcessing", dart::List({dart::Int(kUnknown), dart::Int(0), dart::Int(1), dart::Int(0)}), {}},
      {"setISPImageProcessingDefault", Handle(kUnknown), {}},
      {"getCurrentGain", Handle(kUnknown), {}},
      {"setMaxFPS", Pair(kUnknown, 30), {}},
      {"getThroughPut", dart::Int(kUnknown), {}},
      {"resetUVC", dart::Int(kUnknown), {}},
      {"getTimestamp", dart::Int(kUnknown), {}},
      {"getFrameCount", dart::Int(kUnknown), {}},
      {"cleanSensorFW", dart::Int(kUnknown), {}},
      {"rebootIMUMode", HandleMap(dart::Int(kUnknown), {{"mode", dart::Int(1)}}), {}},
      {"getISPUData", HandleMap(dart::Int(kUnknown)), {}},
      {"getUVCImageProcessing", Pair(kUnknown, 0), {}},
      {"getBootdataHeaderV3", dart::Int(kUnknown), {}},
      {"runGmslMarginAlgo", Pair(kUnknown, 1), {}},
      {"genericI2CRead", I2cMap(Text("1"), 1), {}},  // a string id counts as 0, never issued
      {"genericI2CWrite", I2cMap(Text("1"), 1, {{"data", dart::List({dart::Int(1)})}}), {}},
      {"ap1302I2CRead", HandleMap(dart::Int(kUnknown), {{"regAddr", dart::Int(0)}}), {}},
      {"ap1302I2CWrite", HandleMap(dart::Int(kUnknown), {{"regAddr", dart::Int(0)}, {"data", dart::Int(0)}}), {}},
      {"sensorRegisterRead", HandleMap(dart::Int(kUnknown), {{"sid", dart::Int(0x20)}, {"addr", dart::Int(0)}}), {}},
      {"sensorRegisterWrite",
       HandleMap(dart::Int(kUnknown), {{"sid", dart::Int(0x20)}, {"addr", dart::Int(0)}, {"data", dart::Int(0)}}),
       {}},
  };
  for (const Row& row : rows) EXPECT_REPLY(Call(row.method, row.arguments), InvalidHandle()) << row.method;
}

// A UCB camera (microcontroller module) and a generic webcam, both open.
class ModuleMethods : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    // The UCB camera reports version {24, 7, 3, 0}, which getUSBFirmwareVersion formats below, and
    // gets a 125-byte blob filled with 3.
    winsim::SimCamera ucb = testsupport::UcbModuleCamera("ucb", {24, 7, 3, 0}, Blob(125, 3));
    winsim::SimCamera webcam = SmallCamera("webcam", L"USB2.0 HD Webcam", 0x6366);
    webcam.usb.port = 2;
    winsim::World::Get().Attach(ucb);
    winsim::World::Get().Attach(webcam);
    // The handles follow discovery order: index 0 must be the UCB camera and index 1 the webcam,
    // as the tests below use them.
    ucb_ = Initialize(0);
    webcam_ = Initialize(1);
    EXPECT_EQ(Open(ucb_), 0);
    EXPECT_EQ(Open(webcam_), 0);
  }

  // Peek and Poke reach the UCB module's MCU registers directly, bypassing the plugin, so a test
  // can stage what the device reports and check what a setter wrote; Peek reads two bytes unless
  // told otherwise.
  static Blob Peek(uint32_t reg, std::size_t count = 2) { return winsim::PeekModule("ucb", kMcuAddress, reg, count); }
  static void Poke(uint32_t reg, const Blob& bytes) { winsim::PokeModule("ucb", kMcuAddress, reg, bytes); }

  int ucb_ = 0;
  int webcam_ = 0;
};

TEST_F(ModuleMethods, QueriesReplyTheDevicesValues) {
  // Gain is read big-endian from two bytes: 0x00, 0xFF gives 255.
  Poke(0x3124, {0x00, 0xFF});
  EXPECT_REPLY(Call("getCurrentGain", Handle(ucb_)), Success(dart::Int(255)));
  // Exposure is a signed 32-bit big-endian value: 0x80000000 comes back as -2147483648, not
  // 2147483648.
  Poke(0x3118, {0x80, 0x00, 0x00, 0x00});
  EXPECT_REPLY(Call("getCurrentExposure", Handle(ucb_)), Success(dart::Int(-2147483648LL)));
  // The frame count is stored low byte first: 0xFF, 0x00 gives 255, unlike the gain register.
  Poke(0x318E, {0xFF, 0x00});
  EXPECT_REPLY(Call("getFrameCount", dart::Int(ucb_)), Success(dart::Int(255)));
  const HostReply timestamp = Call("getTimestamp", dart::Int(ucb_));
  ASSERT_TRUE(timestamp.IsSuccess()) << winsim::ToText(timestamp);
  const double seconds = std::get<double>(timestamp.value);
  // The timestamp must survive a round trip through float unchanged, meaning it was produced as a
  // float and widened to double for the reply.
  EXPECT_EQ(static_cast<double>(static_cast<float>(seconds)), seconds) << "a float widened";
  EXPECT_GE(seconds, 0.0);
  // Each part of the version {24, 7, 3, 0} is printed with two digits, joined by dots.
  EXPECT_REPLY(Call("getUSBFirmwareVersion", dart::Int(ucb_)), Success(Text("24.07.03.00")));
}

// The fps and throughput arrive truncated at the device, and read back as written.
TEST_F(ModuleMethods, SettersTruncateAndTheDeviceSeesIt) {
  // 300 reaches the device as 300 mod 256 = 44, in the low byte of the big-endian register 0x310A;
  // the setter still replies 0.
  EXPECT_REPLY(Call("setMaxFPS", Pair(ucb_, 300)), Success(dart::Int(0)));
  EXPECT_EQ(Peek(0x310A), (Blob{0x00, 44}));
  EXPECT_REPLY(Call("getMaxFPS", dart::Int(ucb_)), Success(dart::Int(44)));
  // 70000 is cut to 16 bits: 70000 - 65536 = 4464 = 0x1170, stored big-endian as 0x11, 0x70 and
  // read back as 4464.
  EXPECT_REPLY(Call("setThroughPut", Pair(ucb_, 70000)), Success(dart::Int(0)));
  EXPECT_EQ(Peek(0x3108), (Blob{0x11, 0x70}));
  EXPECT_REPLY(Call("getThroughPut", dart::Int(ucb_)), Success(dart::Int(4464)));
  // The value goes to register 0x313E in the module's own encoding; the getter decodes it back to
  // value 5 with flag 0.
  EXPECT_REPLY(Call("setISPImageProcessing", dart::List({dart::Int(ucb_), dart::Int(0), dart::Int(5)})),
               Success(dart::Int(0)));
  EXPECT_EQ(Peek(0x313E), (Blob{0x18, 0x00}));
  EXPECT_REPLY(Call("getISPImageProcessing", Pair(ucb_, 0)),
               Success(dart::Map({{Text("value"), dart::Int(5)}, {Text("flag"), dart::Int(0)}})));
  EXPECT_REPLY(Call("setISPImageProcessingDefault", Handle(ucb_)), Success(dart::Int(0)));
}

TEST_F(ModuleMethods, ActionsReplyTheirResultAndReachTheBridge) {
  // With the module in standby, both resets reply -1 as a success, not as an error.
  EXPECT_REPLY(Call("resetTimestamp", dart::Int(ucb_)), Success(dart::Int(-1))) << "in standby";
  EXPECT_REPLY(Call("resetFrameCount", dart::Int(ucb_)), Success(dart::Int(-1)));
  Poke(0x3176, {0x01, 0x00});  // working
  // The same calls now succeed, so the resets depend on the state staged at 0x3176.
  EXPECT_REPLY(Call("resetTimestamp", dart::Int(ucb_)), Success(dart::Int(0)));
  EXPECT_REPLY(Call("resetFrameCount", dart::Int(ucb_)), Success(dart::Int(0)));
  EXPECT_REPLY(Call("resetUVC", dart::Int(ucb_)), Success(dart::Int(0)));
  EXPECT_EQ(winsim::BridgeStateOf("ucb").resets, 1u);
  // Clearing first limits the next check to the requests of cleanSensorFW alone.
  winsim::ClearBridgeRequests("ucb");
  EXPECT_REPLY(Call("cleanSensorFW", dart::Int(ucb_)), Success(dart::Int(0)));
  EXPECT_TRUE(winsim::BridgeRequests("ucb").empty()) << "touches no device";
  EXPECT_REPLY(Call("gotoFX3ProgramMode", dart::Int(ucb_)), Success(dart::Int(0)));  // the bridge leaves to restart
}

TEST_F(ModuleMethods, UvcControlsOfAGenericCamera) {
  EXPECT_REPLY(
      Call("setUVCImageProcessing", dart::List({dart::Int(webcam_), dart::Int(0), dart::Int(10), dart::Int(0)})),
      Success(dart::Int(0)));
  EXPECT_EQ(winsim::World::Get().Find("webcam")->procAmp[0].value, 10);
  EXPECT_REPLY(Call("getUVCImageProcessing", Pair(webcam_, 0)),
               Success(dart::Map({{Text("value"), dart::Int(10)}, {Text("flag"), dart::Int(0)}})));
  EXPECT_REPLY(Call("getUVCImageProcessingRange", Pair(webcam_, 0)),
               Success(dart::Map({{Text("min"), dart::Int(-64)},
                                  {Text("max"), dart::Int(64)},
                                  {Text("step"), dart::Int(1)},
                                  {Text("default"), dart::Int(0)}})));
  // 65 is one above the reported maximum of 64, so the device refuses it and the reply is a
  // success carrying -1, not an error.
  EXPECT_REPLY(
      Call("setUVCImageProcessing", dart::List({dart::Int(webcam_), dart::Int(0), dart::Int(65), dart::Int(0)})),
      Success(dart::Int(-1)));
}

// Module methods on a camera without a module: queries fail with the SDK's -1, actions reply it.
TEST_F(ModuleMethods, ModuleMethodsOnAGenericCamera) {
  // Queries turn the SDK's -1 into a Failure with the code as details, while setters and actions
  // hand it back as a successful reply. cleanSensorFW replies 0 here just as on the UCB camera,
  // where it sends no request. Read methods reply a map holding only "result", without "data".
  // getISPUData is called on the UCB camera, which also yields -1, and reports it under SDK_ERROR
  // with the code in the message.
  const Row rows[] = {
      {"getCurrentGain", Handle(webcam_), Failure("Failed to get current gain", dart::Int(-1))},
      {"getCurrentExposure", Handle(webcam_), Failure("Failed to get current exposure", dart::Int(-1))},
      {"getMaxFPS", dart::Int(webcam_), Failure("Failed to get max FPS", dart::Int(-1))},
      {"getThroughPut", dart::Int(webcam_), Failure("Failed to get throughput", dart::Int(-1))},
      {"getTimestamp", dart::Int(webcam_), Failure("Failed to get timestamp", dart::Int(-1))},
      {"getFrameCount", dart::Int(webcam_), Failure("Failed to get frame count", dart::Int(-1))},
      {"getUSBFirmwareVersion", dart::Int(webcam_), Failure("Failed to get USB firmware version", dart::Int(-1))},
      {"getISPImageProcessing", Pair(webcam_, 0), Failure("Failed to get ISP image processing", dart::Int(-1))},
      {"getBootdataHeaderV2", dart::Int(webcam_), Failure("Failed to get BootdataHeaderV2", dart::Int(-1))},
      {"setMaxFPS", Pair(webcam_, 30), Success(dart::Int(-1))},
      {"setThroughPut", Pair(webcam_, 30), Success(dart::Int(-1))},
      {"setISPImageProcessing", dart::List({dart::Int(webcam_), dart::Int(0), dart::Int(1)}), Success(dart::Int(-1))},
      {"setISPImageProcessingDefault", Handle(webcam_), Success(dart::Int(-1))},
      {"resetUVC", dart::Int(webcam_), Success(dart::Int(-1))},
      {"resetTimestamp", dart::Int(webcam_), Success(dart::Int(-1))},
      {"resetFrameCount", dart::Int(webcam_), Success(dart::Int(-1))},
      {"gotoFX3ProgramMode", dart::Int(webcam_), Success(dart::Int(-1))},
      {"enableIMUMode", HandleMap(dart::Int(webcam_), {{"mode", dart::Int(1)}}), Success(dart::Int(-1))},
      {"getISPUData", HandleMap(dart::Int(ucb_)), Error("SDK_ERROR", "Failed to get ISPU data (code: -1)")},
      {"cleanSensorFW", dart::Int(webcam_), Success(dart::Int(0))},
      {"genericI2CRead", I2cMap(dart::Int(webcam_), 1), Success(dart::Map({{Text("result"), dart::Int(-1)}}))},
      {"ap1302I2CRead", HandleMap(dart::Int(webcam_), {{"regAddr", dart::Int(0)}}),
       Success(dart::Map({{Text("result"), dart::Int(-1)}}))},
      {"sensorRegisterRead", HandleMap(dart::Int(webcam_), {{"sid", dart::Int(0x20)}, {"addr", dart::Int(0)}}),
       Success(dart::Map({{Text("result"), dart::Int(-1)}}))},
      {"genericI2CWrite", I2cMap(dart::Int(webcam_), 1, {{"data", dart::List({dart::Int(1)})}}),
       Success(dart::Int(-1))},
      {"ap1302I2CWrite", HandleMap(dart::Int(webcam_), {{"regAddr", dart::Int(0)}, {"data", dart::Int(0)}}),
       Success(dart::Int(-1))},
      {"sensorRegisterWrite",
       HandleMap(dart::Int(webcam_), {{"sid", dart::Int(0x20)}, {"addr", dart::Int(0)}, {"data", dart::Int(0)}}),
       Success(dart::Int(-1))},
  };
  for (const Row& row : rows) EXPECT_REPLY(Call(row.method, row.arguments), row.expected) << row.method;
}

// The IMU of a UCC camera: enable and reboot wait for it (scaled), the processing unit's seven values as doubles.
TEST_F(Channel, DrivesTheImu) {
  // Built with the UCB helper and extra arguments, this camera has the IMU that getISPUData reads;
  // on the UCB camera of ModuleMethods the same call fails.
  winsim::World::Get().Attach(
      testsupport::UcbModuleCamera("ucc", {24, 7, 3, 0}, Blob(125, 3), {24, 7, 1, 0}, 0, 0x00C5, L"SimCam UC100"));
  const int id = Initialize(0);
  ASSERT_EQ(Open(id), 0);
  // Mode 1 lands in MCU register 0x5000 as the big-endian value 1.
  EXPECT_REPLY(Call("enableIMUMode", HandleMap(dart::Int(id), {{"mode", dart::Int(1)}})), Success(dart::Int(0)));
  EXPECT_EQ(winsim::PeekModule("ucc", kMcuAddress, 0x5000, 2), (Blob{0x00, 0x01}));
  // The unknown "extra" key is ignored. The reboot leaves 0x00, 0x08 in register 0x5000, not the
  // mode it was given.
  EXPECT_REPLY(Call("rebootIMUMode", HandleMap(dart::Int(id), {{"mode", dart::Int(2)}, {"extra", Text("x")}})),
               Success(dart::Int(0)));
  EXPECT_EQ(winsim::PeekModule("ucc", kMcuAddress, 0x5000, 2), (Blob{0x00, 0x08}));
  const float values[7] = {1.0f, -2.5f, 0.1f, 3.0f, 90.0f, -45.25f, 1e-3f};
  Blob bytes(sizeof values);
  std::memcpy(bytes.data(), values, sizeof values);  // little-endian floats, as the module stores them
  // The seven floats are staged one after another from register 0x5036, in the order of the keys
  // below.
  winsim::PokeModule("ucc", kMcuAddress, 0x5036, bytes);
  flutter::EncodableMap expected;
  const char* keys[] = {"x", "y", "z", "w", "yaw", "pitch", "roll"};
  // Each expected value is the float widened to double, e.g. 0.1f as 0.100000001490116..., so the
  // reply must carry the widened float, not a decimal re-read.
  for (int i = 0; i < 7; ++i) expected.emplace(Text(keys[i]), dart::Double(static_cast<double>(values[i])));
  EXPECT_REPLY(Call("getISPUData", HandleMap(dart::Int(id))), Success(EncodableValue(expected)));
}

// A successful read's map; failed reads in these tests reply a map with "result" only.
EncodableValue ReadReply(int result, EncodableValue data) {
  return dart::Map({{Text("result"), dart::Int(result)}, {Text("data"), std::move(data)}});
}

// A UCA camera: the AP1302 at 0x3D with its image sensor at 0x20, the EEPROM at 0x54.
class RegisterMethods : public Channel {
 protected:
  void SetUp() override {
    Channel::SetUp();
    // The EEPROM content {3, 0x11, 0x22, 0x33} is what genericI2CRead returns from register 0
    // below.
    winsim::World::Get().Attach(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, Blob{3, 0x11, 0x22, 0x33}));
    id_ = Initialize(0);
    EXPECT_EQ(Open(id_), 0);
    winsim::ClearBridgeRequests("uca");
  }

  EncodableValue Keys(std::vector<std::pair<const char*, EncodableValue>> rest) const {
    return HandleMap(dart::Int(id_), std::move(rest));
  }
  // Reads two bytes of an AP1302 register straight from the simulated processor, bypassing the
  // plugin.
  static Blob Processor(uint32_t reg) { return winsim::PeekModule("uca", testsupport::kImageProcessorAddress, reg, 2); }

  int id_ = 0;
};

// The length is taken modulo 2^16; no length passes no buffer, which the SDK refuses without a request.
TEST_F(RegisterMethods, GenericI2CReadReadsTheDevice) {
  EXPECT_REPLY(Call("genericI2CRead", I2cMap(dart::Int(id_), 4, {{"regAddr", dart::Int(0)}})),
               Success(ReadReply(0, dart::Bytes({3, 0x11, 0x22, 0x33}))));
  // 65537 mod 65536 = 1, so one byte is read from register 1: 0x11.
  EXPECT_REPLY(Call("genericI2CRead", I2cMap(dart::Int(id_), 65537, {{"regAddr", dart::Int(1)}})),
               Success(ReadReply(0, dart::Bytes({0x11}))));
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 2u);
  // The second read's frame begins with 0x54 shifted left with the read bit set (0xA9), then
  // register length 2, register 0x0001 and length 0x0001, the cut 65537.
  EXPECT_EQ(Blob(frames[1].begin(), frames[1].begin() + 6), (Blob{0xA9, 0x02, 0x00, 0x01, 0x00, 0x01}));

  winsim::ClearBridgeRequests("uca");
  EXPECT_REPLY(Call("genericI2CRead", I2cMap(dart::Int(id_), 0)),
               Success(dart::Map({{Text("result"), dart::Int(-1)}})));
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
}

TEST_F(RegisterMethods, GenericI2CReadTakesAStringAddressAsZero) {
  // The string "0x54" is not parsed: the address becomes 0, a request still goes out, and the read
  // replies -1.
  EXPECT_REPLY(Call("genericI2CRead", I2cMap(dart::Int(id_), 1, {{"slvAddr", Text("0x54")}})),
               Success(dart::Map({{Text("result"), dart::Int(-1)}})));
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][0], 0x01) << "address 0, read";
}

// Elements and the integers keys are lenient: 64-bit values cut to their width, anything else 0.
TEST_F(RegisterMethods, GenericI2CWriteSendsTheLowBytes) {
  // dataLen 65539 is cut to 16 bits, giving 3, which matches the three elements, so the length
  // check passes; 256 keeps its low byte 0x00 and -1 becomes 0xFF.
  const EncodableValue arguments =
      I2cMap(dart::Int(id_), 65539, {{"data", dart::List({dart::Int(256), dart::Int(-1), Text("a")})}});
  EXPECT_REPLY(Call("genericI2CWrite", arguments), Success(dart::Int(0)));
  const std::vector<Blob> frames = testsupport::TunnelFrames("uca");
  ASSERT_EQ(frames.size(), 1u);
  // The frame: 0xA8 is 0x54 shifted left for a write, then register length 2, register 0x0010,
  // length 3 and the three data bytes.
  EXPECT_EQ(Blob(frames[0].begin(), frames[0].begin() + 9),
            (Blob{0xA8, 0x02, 0x00, 0x10, 0x00, 0x03, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 0x10, 3), (Blob{0x00, 0xFF, 0x00}));

  winsim::ClearBridgeRequests("uca");
  EXPECT_REPLY(Call("genericI2CWrite", I2cMap(dart::Int(id_), 0, {{"data", dart::List({})}})), Success(dart::Int(-1)))
      << "no bytes, no buffer";
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
}

// An address beyond seven bits is refused before it is cut to its low bits, which here name the EEPROM: the SDK's
// -1 in the usual replies, and no request.
TEST_F(RegisterMethods, GenericI2CRefusesAddressesBeyondSevenBits) {
  // The stored byte is saved so the end of the test can show that no refused write reached the
  // EEPROM.
  const Blob stored = winsim::PeekModule("uca", testsupport::kEepromAddress, 0x10, 1);
  // Each address keeps 0x54 in its low seven bits: 0xD4 = 0x54 + 0x80, 0x154 = 0x54 + 0x100, 2^40
  // + 0x54, and -0xAC, whose two's complement low byte is 0x100 - 0xAC = 0x54.
  for (const int64_t address : {int64_t{0xD4}, int64_t{0x154}, (int64_t{1} << 40) + 0x54, int64_t{-0xAC}}) {
    EXPECT_REPLY(Call("genericI2CRead", I2cMap(dart::Int(id_), 1, {{"slvAddr", dart::Int(address)}})),
                 Success(dart::Map({{Text("result"), dart::Int(-1)}})))
        << address;
    EXPECT_REPLY(
        Call("genericI2CWrite",
             I2cMap(dart::Int(id_), 1, {{"slvAddr", dart::Int(address)}, {"data", dart::List({dart::Int(0x5A)})}})),
        Success(dart::Int(-1)))
        << address;
  }
  EXPECT_TRUE(winsim::BridgeRequests("uca").empty());
  EXPECT_EQ(winsim::PeekModule("uca", testsupport::kEepromAddress, 0x10, 1), stored);
}

// Registers, sensor ids and values are cut to 16 bits on their way to the device.
TEST_F(RegisterMethods, Ap1302RegistersTakeTheLow16Bits) {
  // 0x12345 cut to 16 bits is 0x2345, where 0xAB, 0xCD is staged; the read returns it big-endian
  // as 0xABCD.
  winsim::PokeModule("uca", testsupport::kImageProcessorAddress, 0x2345, Blob{0xAB, 0xCD});
  EXPECT_REPLY(Call("ap1302I2CRead", Keys({{"regAddr", dart::Int(0x12345)}})),
               Success(ReadReply(0, dart::Int(0xABCD))));
  // Register 0x15006 becomes 0x5006 and value 0x1C800 becomes 0xC800, stored as 0xC8, 0x00.
  EXPECT_REPLY(Call("ap1302I2CWrite", Keys({{"regAddr", dart::Int(0x15006)}, {"data", dart::Int(0x1C800)}})),
               Success(dart::Int(0)));
  EXPECT_EQ(Processor(0x5006), (Blob{0xC8, 0x00}));
  const std::vector<winsim::BridgeRequest> requests = winsim::BridgeRequests("uca");
  ASSERT_EQ(requests.size(), 3u);
  // The first request carries the cut register 0x2345 and the last one carries register 0x5006
  // with value 0xC800, each big-endian after a leading byte; the middle request is not checked.
  EXPECT_EQ(requests[0].bytes, (Blob{0x01, 0x23, 0x45, 0x00, 0x00}));
  EXPECT_EQ(requests[2].bytes, (Blob{0x00, 0x50, 0x06, 0xC8, 0x00}));
}

TEST_F(RegisterMethods, SensorRegistersThroughTheProcessor) {
  // sid 0x10020 is cut to sensor 0x20 and addr 0x13000 to 0x3000; 0x0F56 is the value the read
  // returns from there.
  EXPECT_REPLY(Call("sensorRegisterRead", Keys({{"sid", dart::Int(0x10020)}, {"addr", dart::Int(0x13000)}})),
               Success(ReadReply(0, dart::Int(0x0F56))));
  // addr 70000 becomes 4464 and data 0x10100 becomes 0x0100, which the sensor at 0x20 then holds
  // as 0x01, 0x00.
  EXPECT_REPLY(Call("sensorRegisterWrite",
                    Keys({{"sid", dart::Int(0x10020)}, {"addr", dart::Int(70000)}, {"data", dart::Int(0x10100)}})),
               Success(dart::Int(0)));
  EXPECT_EQ(winsim::PeekImageSensor("uca", 0x20, 4464, 2), (Blob{0x01, 0x00}));

  winsim::PokeModule("uca", testsupport::kImageProcessorAddress, 0x60AC, Blob{0x00, 0x01});  // the engine stays busy
  // With the processor staying busy, the read replies -1 and its map has no "data".
  EXPECT_REPLY(Call("sensorRegisterRead", Keys({{"sid", dart::Int(0x20)}, {"addr", dart::Int(0x3000)}})),
               Success(dart::Map({{Text("result"), dart::Int(-1)}})));
}

// The header maps, field by field, from the bytes of a UCA module's EEPROM.
class HeaderMaps : public Channel {
 protected:
  // Attaches a UCA camera whose EEPROM holds `header`, then initializes and opens index 0; each
  // test calls this once, so index 0 is that camera.
  int OpenUca(const Blob& header) {
    winsim::World::Get().Attach(testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, header));
    const int id = Initialize(0);
    EXPECT_EQ(Open(id), 0);
    return id;
  }
  // Copies values into bytes starting at offset `at`, so a test can state a field's bytes where
  // they sit.
  static void Put(Blob& bytes, std::size_t at, std::initializer_list<uint8_t> values) {
    std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
};

TEST_F(HeaderMaps, VersionThreeFields) {
  Blob bytes(125, 0);
  // Version 3, then contentOffset 0x1234 stored low byte first, then sensorType 0xFFFF read
  // unsigned as 65535.
  Put(bytes, 0, {3, 0x34, 0x12, 0xFF, 0xFF});
  // Bytes 5 to 20 form the fuse id, returned as lowercase hex of each byte in order.
  for (uint8_t i = 0; i < 16; ++i) bytes[5 + i] = i;
  // Bytes 21 to 84 are the 64-byte product name, all 0xFF.
  std::fill(bytes.begin() + 21, bytes.begin() + 85, 0xFF);
  // Bytes 85 to 100 form the lens id, rendered as hex like the fuse id.
  for (uint8_t i = 0; i < 16; ++i) bytes[85 + i] = static_cast<uint8_t>(0x80 + i);
  // From byte 101, little-endian 16-bit fields fixChecksum 1, the two bytes of hbFwVersion [1, 2],
  // vendorFwVersion 2 and customNumber 3, then six bytes of date and time, then mipiDatarate
  // 0x05DC = 1500.
  Put(bytes, 101, {0x01, 0x00, 1, 2, 0x02, 0x00, 0x03, 0x00, 24, 7, 15, 10, 30, 45, 0xDC, 0x05});
  // contentLen 0xFFFFFFFF is read signed as -1, while contentChecksum 0xFFFF and totalChecksum
  // 0x8000 are unsigned: 65535 and 32768.
  Put(bytes, 117, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80});
  const int id = OpenUca(bytes);
  // Each 0xFF byte comes back as the character U+00FF, which takes two bytes in UTF-8, so the name
  // is 128 bytes long for 64 characters.
  std::string blank;
  for (int i = 0; i < 64; ++i) blank += "\xC3\xBF";  // U+00FF
  const EncodableValue expected = dart::Map({
      {Text("headerVersion"), dart::Int(3)},       {Text("contentOffset"), dart::Int(0x1234)},
      {Text("sensorType"), dart::Int(65535)},      {Text("sensorFuseId"), Text("000102030405060708090a0b0c0d0e0f")},
      {Text("productName"), dart::String(blank)},  {Text("lensId"), Text("808182838485868788898a8b8c8d8e8f")},
      {Text("fixChecksum"), dart::Int(1)},         {Text("hbFwVersion"), Pair(1, 2)},
      {Text("vendorFwVersion"), dart::Int(2)},     {Text("customNumber"), dart::Int(3)},
      {Text("recordYear"), dart::Int(24)},         {Text("recordMonth"), dart::Int(7)},
      {Text("recordDay"), dart::Int(15)},          {Text("recordHour"), dart::Int(10)},
      {Text("recordMinute"), dart::Int(30)},       {Text("recordSecond"), dart::Int(45)},
      {Text("mipiDatarate"), dart::Int(1500)},     {Text("contentLen"), dart::Int(-1)},
      {Text("contentChecksum"), dart::Int(65535)}, {Text("totalChecksum"), dart::Int(32768)},
  });
  EXPECT_REPLY(Call("getBootdataHeaderV3", dart::Int(id)), Success(expected));
}

TEST_F(HeaderMaps, VersionTwoFields) {
  Blob bytes(144, 0);
  // Version 2 with contentOffset 0x0090 = 144, low byte first; the blob is 144 bytes.
  Put(bytes, 0, {2, 0x90, 0x00});
  // The name fills all 64 bytes with no terminating NUL and still comes back as 64 characters.
  std::fill(bytes.begin() + 3, bytes.begin() + 67, 'A');
  // productVersion 1 sits at byte 67; headInfo, from byte 68, ends at its first NUL, so the 'X'
  // after it never shows.
  Put(bytes, 67, {1, 0, 'X'});  // headInfo begins with NUL
  // From byte 132: lensVersion 255, contentVersion 0, contentChecksum 0xFFFFFFFF read signed as
  // -1, contentLen 0x12345678 and pllBootdataLen 0x0140 = 320, all low byte first.
  Put(bytes, 132, {0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x40, 0x01});
  const int id = OpenUca(bytes);
  const EncodableValue expected = dart::Map({
      {Text("headerVersion"), dart::Int(2)},
      {Text("contentOffset"), dart::Int(144)},
      {Text("productName"), dart::String(std::string(64, 'A'))},
      {Text("productVersion"), dart::Int(1)},
      {Text("headInfo"), Text("")},
      {Text("lensVersion"), dart::Int(255)},
      {Text("contentVersion"), dart::Int(0)},
      {Text("contentChecksum"), dart::Int(-1)},
      {Text("contentLen"), dart::Int(0x12345678)},
      {Text("pllBootdataLen"), dart::Int(320)},
  });
  EXPECT_REPLY(Call("getBootdataHeaderV2", dart::Int(id)), Success(expected));
}

TEST_F(HeaderMaps, HeaderVersionIsTheFirstByte) {
  const int id = OpenUca(Blob(125, 0));
  // An all-zero header gives version 0; after 0xFF is poked into byte 0 the next call reads 255,
  // so the version is read unsigned from the device on each call rather than kept.
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(id)), Success(dart::Int(0)));
  winsim::PokeModule("uca", testsupport::kEepromAddress, 0, Blob{0xFF});
  EXPECT_REPLY(Call("getHeaderVersion", dart::Int(id)), Success(dart::Int(255)));
}

flutter::EncodableMap MarginComplete(int id, int result, int forward, int reverse) {
  return {{Text("type"), Text("gmsl_margin_complete")},
          {Text("handleId"), dart::Int(id)},
          {Text("result"), dart::Int(result)},
          {Text("forward"), dart::Int(forward)},
          {Text("reverse"), dart::Int(reverse)}};
}

bool IsMarginEvent(const EncodableValue& arguments) {
  // A starts-with test on "type", matching both the progress and the completion events of a margin
  // run.
  return std::get<std::string>(std::get<flutter::EncodableMap>(arguments).at(Text("type"))).rfind("gmsl_margin", 0) ==
         0;
}

// Progress rising without "handleId", all before the one completion; a failed run completes with 0 and 0.
TEST_F(Channel, RunsTheMarginRunOnAThreadOfItsOwn) {
  winsim::World::Get().Attach(
      testsupport::GmslModuleCamera("gmsl", {testsupport::GmslDeserializer({testsupport::GmslSerializer()})}));
  const int id = Initialize(0);
  ASSERT_EQ(Open(id), 0);
  winsim::ClearDebugOutput();
  // The reply 1 only says the run started; its result arrives later as an event.
  EXPECT_REPLY(Call("runGmslMarginAlgo", Pair(id, 1)), Success(dart::Int(1)));
  const auto complete = app_.WaitEvent(kChannel, "onOperationComplete", IsMarginEvent);
  ASSERT_TRUE(complete);
  // Result 0 with forward 353 and reverse 190 are the values this simulated link produces.
  EXPECT_EQ(winsim::ToText(complete->arguments), winsim::ToText(EncodableValue(MarginComplete(id, 0, 353, 190))));
  std::vector<int> progress;
  // The expected debug output, built up as progress events are read: the start line first, one
  // line per progress value, the completion line last.
  std::string lines = "[ZELKORSDK] Starting ZkGMSLMarginAlgo in thread...\n";
  for (const winsim::HostEvent& event : app_.Events()) {
    // Events are walked in arrival order and the walk stops at the completion, so every progress
    // value counted came before it.
    if (event.method == "onOperationComplete" && IsMarginEvent(event.arguments)) break;
    if (event.method != "onProgressUpdate") continue;
    const auto& map = std::get<flutter::EncodableMap>(event.arguments);
    EXPECT_EQ(map.size(), 2u) << winsim::ToText(event.arguments);
    EXPECT_EQ(std::get<std::string>(map.at(Text("type"))), "gmsl_margin_progress");
    progress.push_back(IntAt(event.arguments, "progress"));
    lines += "[ZELKORSDK] GMSL margin progress: " + std::to_string(progress.back()) + "%\n";
  }
  ASSERT_FALSE(progress.empty());
  // is_sorted allows repeats: the progress may stay level but never drop, and it must end at 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(winsim::DebugOutput(), lines + "[ZELKORSDK] ZkGMSLMarginAlgo completed with result: 0\n");

  // Iteration 0 still gets the immediate 1; the failure shows only in the completion's result of
  // -1.
  EXPECT_REPLY(Call("runGmslMarginAlgo", Pair(id, 0)), Success(dart::Int(1)));
  const auto failed = app_.WaitEvent(kChannel, "onOperationComplete", IsMarginEvent);
  ASSERT_TRUE(failed);
  EXPECT_EQ(winsim::ToText(failed->arguments), winsim::ToText(EncodableValue(MarginComplete(id, -1, 0, 0))));
}

}  // namespace
}  // namespace channeltest
