// Registration of the plug-in with an engine, the dispatcher's choice of handler, and the replies to arguments of
// the wrong shape.
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <winsim/HostFaults.h>

#include "ChannelFixture.h"

namespace channeltest {
namespace {

// Two engines each register the plug-in and each answers on its own channel; shutting the first
// one down leaves the second answering.
TEST(Registration, AnswersOnTheChannelOfEachEngine) {
  winsim::HostApp first;
  winsim::HostApp second;
  first.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
  second.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
  EXPECT_REPLY(first.Call(kChannel, "getZelkorSDKVersion"), Success(dart::String("26.7.1")));
  EXPECT_REPLY(second.Call(kChannel, "getZelkorSDKVersion"), Success(dart::String("26.7.1")));
  first.Shutdown();
  EXPECT_REPLY(second.Call(kChannel, "getZelkorSDKVersion"), Success(dart::String("26.7.1")))
      << "the class stays registered for the other engine";
}

// For window-class registration and then window creation, one injected failure makes registration
// install no handler: the call finds none, and nothing reaches stdout or stderr.
TEST(Registration, WithoutAWindowInstallsNothingAndSaysNothing) {
  for (const winsim::HostCall call : {winsim::HostCall::kRegisterClass, winsim::HostCall::kCreateWindowEx}) {
    // times = 1 fails only the next such call.
    winsim::InjectHostFault({.call = call, .error = 8 /* ERROR_NOT_ENOUGH_MEMORY */, .times = 1});
    winsim::HostApp app;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
    EXPECT_REPLY(app.Call(kChannel, "getZelkorSDKVersion"), Kind(HostReply::Kind::kNoHandler));
    app.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Cleared each turn so the fault cannot reach the next case or test.
    winsim::ClearHostFaults();
  }
}

// Each built method answers from its own handler: with no argument, each its own reply.
TEST_F(Channel, DispatchesEachBuiltNameToItsHandler) {
  // Handle methods refuse a missing handle in one of two ways: INVALID_ARGUMENT with this text as
  // message, or ZELKORSDK_ERROR with a failure message and this text as details.
  const std::string badHandle = "Handle ID must be an integer";
  // Each call sends a null argument; discoverCameraDevices needs none and, with no camera
  // attached, lists none.
  const std::vector<std::pair<std::string, HostReply>> cases = {
      {"helloZelkorSDK", Success(dart::String("Hello ZelkorSDK called, version: 26.7.1"))},
      {"getZelkorSDKVersion", Success(dart::String("26.7.1"))},
      {"setLogLevel", Error("INVALID_ARGUMENT", "Log level must be an integer")},
      {"setLogFile", Error("INVALID_ARGUMENT", "Folder path must be a string")},
      {"discoverCameraDevices", Success(dart::List({}))},
      {"initializeCameraDevice", Error("INVALID_ARGUMENT", "Device index must be an integer")},
      {"openCamera", Error("INVALID_ARGUMENT", badHandle)},
      {"closeCamera", Error("INVALID_ARGUMENT", badHandle)},
      {"isZelkorCamera", Error("INVALID_ARGUMENT", badHandle)},
      {"getDeviceName", Error("INVALID_ARGUMENT", badHandle)},
      {"getDeviceInterfaceType", Error("INVALID_ARGUMENT", badHandle)},
      {"releaseCameraHandle", Error("INVALID_ARGUMENT", badHandle)},
      {"getFormatList", Error("ZELKORSDK_ERROR", "Failed to get format list", dart::String(badHandle))},
      {"setFormat", Error("ZELKORSDK_ERROR", "Failed to set format",
                          dart::String("Arguments must be a list of 2 elements: [handleId, formatMap]"))},
      {"getHardwareID", Error("ZELKORSDK_ERROR", "Failed to get hardware ID", dart::String(badHandle))},
      {"getUSBDeviceSpeed", Error("ZELKORSDK_ERROR", "Failed to get USB device speed", dart::String(badHandle))},
      {"getDevicePath", Error("ZELKORSDK_ERROR", "Failed to get device path", dart::String(badHandle))},
      {"startStreaming", Error("ZELKORSDK_ERROR", "Failed to start streaming", dart::String(badHandle))},
      {"stopStreaming", Error("ZELKORSDK_ERROR", "Failed to stop streaming", dart::String(badHandle))},
      {"getDeviceProductType", Error("ZELKORSDK_ERROR", "Failed to get device product type", dart::String(badHandle))},
  };
  // Each reply must match in kind, code, message and the typed value.
  for (const auto& [method, expected] : cases) EXPECT_REPLY(Call(method), expected) << method;
  // Only the prefix is checked, since the rest follows the reported Windows version.
  EXPECT_EQ(std::get<std::string>(Call("getPlatformVersion").value).rfind("Windows ", 0), 0u);
}

// Every method name reaches a handler: without arguments each answers, none NotImplemented nor the dispatcher's
// catch-all.
TEST_F(Channel, EveryMethodNameReachesItsHandler) {
  // One name for each space-separated word.
  std::istringstream text(
      "getPlatformVersion helloZelkorSDK getZelkorSDKVersion setLogLevel setLogFile discoverCameraDevices "
      "initializeCameraDevice openCamera closeCamera isZelkorCamera getDeviceName getDeviceInterfaceType "
      "releaseCameraHandle setUVCImageProcessing getUVCImageProcessing getUVCImageProcessingRange "
      "setISPImageProcessing setISPImageProcessingDefault getISPImageProcessing getISPImageProcessingRange "
      "getCurrentGain getCurrentExposure getFormatList setFormat getHardwareID getUSBDeviceSpeed resetUVC "
      "getUSBFirmwareVersion getKORAFirmwareVersion getSensorUniqueID getSensorFirmwareVersion "
      "getDevicePath startStreaming stopStreaming getMaxFPS setMaxFPS getThroughPut setThroughPut "
      "loadProfileConfig activateProfileStreaming activateProfileImageProcessing getOSPProfileConfig "
      "setOSPProfileFlag getOSPProfileFlag resetOSPProfileConfig getTimestamp resetTimestamp getFrameCount "
      "resetFrameCount getDeviceProductType getHeaderVersion getBootdataHeaderV3 getBootdataHeaderV2 "
      "gotoFX3ProgramMode upgradeFX3FW upgradeUSBFirmwareWithProgramMode cleanSensorFW upgradeSensorFW "
      "runGmslMarginAlgo checkProduct checkMcuType getBootdataHeaderV2FromFile getBootdataHeaderV3FromFile "
      "genericI2CRead genericI2CWrite sensorRegisterRead sensorRegisterWrite ap1302I2CRead ap1302I2CWrite "
      "enableIMUMode rebootIMUMode getISPUData");
  std::set<std::string> methods;
  for (std::string name; text >> name;) methods.insert(name);
  // A duplicated name would collapse in the set, so for example a repeat would leave 71.
  EXPECT_EQ(methods.size(), 72u);
  // Any success or error passes; NotImplemented or no handler fails.
  for (const std::string& method : methods) {
    const HostReply reply = Call(method);
    EXPECT_TRUE(reply.kind == HostReply::Kind::kSuccess || reply.kind == HostReply::Kind::kError)
        << method << ": " << winsim::ToText(reply);
    // A success has no message, so value_or("") compares it as empty.
    EXPECT_NE(reply.message.value_or(""), "Unexpected error in method call") << method;
  }
}

// Names match exactly and by case: changed case, leading or trailing spaces, the empty name,
// prefixes and the event name onOperationComplete all answer NotImplemented.
TEST_F(Channel, AnswersNotImplementedToOtherNames) {
  for (const char* method : {"getplatformversion", "GetZelkorSDKVersion", "getZelkorSDKVersion ", " openCamera", "",
                             "getZelkorSDK", "onOperationComplete", "GenericI2CRead", "ap1302I2C"}) {
    EXPECT_REPLY(Call(method), Kind(HostReply::Kind::kNotImplemented)) << "'" << method << "'";
  }
}

// The argument failures of the methods taking one value, per shape sent.
TEST_F(Channel, RefusesArgumentsOfTheWrongShape) {
  struct Method {
    std::string name;
    // Used as the message under INVALID_ARGUMENT, or as the details under ZELKORSDK_ERROR.
    std::string text;         // the argument failure's text
    std::string failureText;  // empty: answered INVALID_ARGUMENT
    // Set only for setLogFile, whose string shape is the valid one and is skipped.
    bool takesString = false;
  };
  const std::string handle = "Handle ID must be an integer";
  const std::vector<Method> methods = {
      {"setLogLevel", "Log level must be an integer", ""},
      {"setLogFile", "Folder path must be a string", "", true},
      {"initializeCameraDevice", "Device index must be an integer", ""},
      {"openCamera", handle, ""},
      {"closeCamera", handle, ""},
      {"isZelkorCamera", handle, ""},
      {"getDeviceName", handle, ""},
      {"getDeviceInterfaceType", handle, ""},
      {"releaseCameraHandle", handle, ""},
      {"getDevicePath", handle, "Failed to get device path"},
      {"getDeviceProductType", handle, "Failed to get device product type"},
      {"getHardwareID", handle, "Failed to get hardware ID"},
      {"getUSBDeviceSpeed", handle, "Failed to get USB device speed"},
      {"getFormatList", handle, "Failed to get format list"},
      {"startStreaming", handle, "Failed to start streaming"},
      {"stopStreaming", handle, "Failed to stop streaming"},
  };
  // 1 << 32 = 4294967296 does not fit 32 bits and is refused like the other types, as is the
  // integral double 1.0.
  const std::vector<std::pair<std::string, EncodableValue>> shapes = {
      {"missing", dart::Null()},
      {"string", dart::String("1")},
      {"64-bit integer", dart::Int(int64_t{1} << 32)},
      {"double", dart::Double(1.0)},
      {"list", dart::List({dart::Int(1)})},
      {"map", dart::Map({{dart::String("handleId"), dart::Int(1)}})},
  };
  for (const Method& method : methods) {
    for (const auto& [shape, arguments] : shapes) {
      if (method.takesString && shape == "string") continue;
      const HostReply expected = method.failureText.empty()
                                     ? Error("INVALID_ARGUMENT", method.text)
                                     : Error("ZELKORSDK_ERROR", method.failureText, dart::String(method.text));
      EXPECT_REPLY(Call(method.name, arguments), expected) << method.name << " with a " << shape;
    }
  }
}

// setFormat needs a list of exactly two elements, a 32-bit handle and a format position; with this
// camera's two formats only 0 and 1 are in range.
TEST_F(Channel, RefusesSetFormatArgumentsOfTheWrongShapeOrPlace) {
  winsim::World::Get().Attach(SmallCamera("cam", L"Format Cam", testsupport::kTestPid));
  const int id = Initialize();
  ASSERT_EQ(Open(id), 0);
  const auto failed = [](const std::string& details) {
    return Error("ZELKORSDK_ERROR", "Failed to set format", dart::String(details));
  };
  const std::string shape = "Arguments must be a list of 2 elements: [handleId, formatMap]";
  const std::vector<std::pair<EncodableValue, HostReply>> cases = {
      {dart::List({dart::Int(id)}), failed(shape)},
      {dart::List({dart::Int(id), dart::Int(0), dart::Int(0)}), failed(shape)},
      {dart::Map({{dart::String("handleId"), dart::Int(id)}}), failed(shape)},
      {dart::Int(id), failed(shape)},
      {dart::List({dart::Int(id), dart::String("0")}), failed("std::get: wrong index for variant")},
      {dart::List({dart::String("1"), dart::Int(0)}), failed("std::get: wrong index for variant")},
      {dart::List({dart::Int(id), dart::Int(int64_t{1} << 33)}), failed("std::get: wrong index for variant")},
      {dart::List({dart::Int(id + 1), dart::Int(0)}), InvalidHandle()},
      {dart::List({dart::Int(id), dart::Int(-1)}), failed("Format index out of range")},
      {dart::List({dart::Int(id), dart::Int(2)}), failed("Format index out of range")},
      {dart::List({dart::Int(id), dart::Int(1)}), Success(dart::Int(0))},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_REPLY(Call("setFormat", arguments), expected) << winsim::ToText(arguments);
  }
}

}  // namespace
}  // namespace channeltest
