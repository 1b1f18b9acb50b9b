// The plug-in object's registration, its method table and dispatch, and the steps its handlers share.
#include "ZelkorSDKPluginImpl.h"

#include <cstring>

#include <flutter/standard_method_codec.h>

#include "AnsweredMethodResult.h"
#include "CameraHandleManager.h"
#include "ChannelReplies.h"

namespace zelkorsdk {

using flutter::EncodableValue;

// Builds the "zelkorsdk" channel with the standard codec, gives it to a new plug-in object, then
// creates the dispatcher window. If that creation fails it returns before any handler is set or
// the plug-in is handed to the registrar. The object is then destroyed at the end of this call, so
// its destructor still runs `Close` on the event sink.
void ZelkorSDKPluginImpl::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  auto channel = std::make_unique<flutter::MethodChannel<EncodableValue>>(registrar->messenger(), "zelkorsdk",
                                                                          &flutter::StandardMethodCodec::GetInstance());
  auto plugin = std::make_unique<ZelkorSDKPluginImpl>();
  plugin->SetChannel(std::move(channel));
  if (!plugin->InitializePlatformThreadDispatcher()) return;
  // The raw pointer stays valid for as long as the handler can run. The registrar owns the plug-in
  // after `AddPlugin`, and the plug-in owns `channel_`, which holds this lambda.
  ZelkorSDKPluginImpl* handler = plugin.get();
  handler->channel_->SetMethodCallHandler([handler](const MethodCall& call, MethodResultPtr result) {
    handler->HandleMethodCall(call, std::move(result));
  });
  // `plugin` is empty after this move, which is why the handler was given `handler` rather than
  // `plugin`.
  registrar->AddPlugin(std::move(plugin));
}

ZelkorSDKPluginImpl::ZelkorSDKPluginImpl() = default;

// Destroys the window only when `Close` hands back a non-null one.
ZelkorSDKPluginImpl::~ZelkorSDKPluginImpl() {
  // Threads still holding the sink drop their events from now on.
  if (HWND window = eventSink_->Close()) DestroyWindow(window);
}

void ZelkorSDKPluginImpl::SetChannel(std::unique_ptr<flutter::MethodChannel<EncodableValue>> channel) {
  channel_ = std::move(channel);
}

// Built once, on the first call, and then returned by reference. Lookup is a linear scan that
// stops at the first equal name, so a name listed twice would only ever reach its first entry.
// `WithoutCall` entries drop the call for handlers that take only the result.
const std::array<ZelkorSDKPluginImpl::Method, 72>& ZelkorSDKPluginImpl::Methods() {
  // In the order the dispatcher tests them.
  static const std::array<Method, 72> methods{{
      {"getPlatformVersion", &WithoutCall<&ZelkorSDKPluginImpl::handleGetPlatformVersion>},
      {"helloZelkorSDK", &WithoutCall<&ZelkorSDKPluginImpl::handleHelloZelkorSDK>},
      {"getZelkorSDKVersion", &WithoutCall<&ZelkorSDKPluginImpl::handleGetZelkorSDKVersion>},
      {"setLogLevel", &WithCall<&ZelkorSDKPluginImpl::handleSetLogLevel>},
      {"setLogFile", &WithCall<&ZelkorSDKPluginImpl::handleSetLogFile>},
      {"discoverCameraDevices", &WithoutCall<&ZelkorSDKPluginImpl::handleDiscoverCameraDevices>},
      {"initializeCameraDevice", &WithCall<&ZelkorSDKPluginImpl::handleInitializeCameraDevice>},
      {"openCamera", &WithCall<&ZelkorSDKPluginImpl::handleOpenCamera>},
      {"closeCamera", &WithCall<&ZelkorSDKPluginImpl::handleCloseCamera>},
      {"isZelkorCamera", &WithCall<&ZelkorSDKPluginImpl::handleIsZelkorCamera>},
      {"getDeviceName", &WithCall<&ZelkorSDKPluginImpl::handleGetDeviceName>},
      {"getDeviceInterfaceType", &WithCall<&ZelkorSDKPluginImpl::handleGetDeviceInterfaceType>},
      {"releaseCameraHandle", &WithCall<&ZelkorSDKPluginImpl::handleReleaseCameraHandle>},
      {"setUVCImageProcessing", &WithCall<&ZelkorSDKPluginImpl::handleSetUVCImageProcessing>},
      {"getUVCImageProcessing", &WithCall<&ZelkorSDKPluginImpl::handleGetUVCImageProcessing>},
      {"getUVCImageProcessingRange", &WithCall<&ZelkorSDKPluginImpl::handleGetUVCImageProcessingRange>},
      {"setISPImageProcessing", &WithCall<&ZelkorSDKPluginImpl::handleSetISPImageProcessing>},
      {"setISPImageProcessingDefault", &WithCall<&ZelkorSDKPluginImpl::handleSetISPImageProcessingDefault>},
      {"getISPImageProcessing", &WithCall<&ZelkorSDKPluginImpl::handleGetISPImageProcessing>},
      {"getISPImageProcessingRange", &WithCall<&ZelkorSDKPluginImpl::handleGetISPImageProcessingRange>},
      {"getCurrentGain", &WithCall<&ZelkorSDKPluginImpl::handleGetCurrentGain>},
      {"getCurrentExposure", &WithCall<&ZelkorSDKPluginImpl::handleGetCurrentExposure>},
      {"getFormatList", &WithCall<&ZelkorSDKPluginImpl::handleGetFormatList>},
      {"setFormat", &WithCall<&ZelkorSDKPluginImpl::handleSetFormat>},
      {"getHardwareID", &WithCall<&ZelkorSDKPluginImpl::handleGetHardwareID>},
      {"getUSBDeviceSpeed", &WithCall<&ZelkorSDKPluginImpl::handleGetUSBDeviceSpeed>},
      {"resetUVC", &WithCall<&ZelkorSDKPluginImpl::handleResetUVC>},
      {"getUSBFirmwareVersion", &WithCall<&ZelkorSDKPluginImpl::handleGetUSBFirmwareVersion>},
      {"getKORAFirmwareVersion", &WithCall<&ZelkorSDKPluginImpl::handleGetKORAFirmwareVersion>},
      {"getSensorUniqueID", &WithCall<&ZelkorSDKPluginImpl::handleGetSensorUniqueID>},
      {"getSensorFirmwareVersion", &WithCall<&ZelkorSDKPluginImpl::handleGetSensorFirmwareVersion>},
      {"getDevicePath", &WithCall<&ZelkorSDKPluginImpl::handleGetDevicePath>},
      {"startStreaming", &WithCall<&ZelkorSDKPluginImpl::handleStartStreaming>},
      {"stopStreaming", &WithCall<&ZelkorSDKPluginImpl::handleStopStreaming>},
      {"getMaxFPS", &WithCall<&ZelkorSDKPluginImpl::handleGetMaxFPS>},
      {"setMaxFPS", &WithCall<&ZelkorSDKPluginImpl::handleSetMaxFPS>},
      {"getThroughPut", &WithCall<&ZelkorSDKPluginImpl::handleGetThroughPut>},
      {"setThroughPut", &WithCall<&ZelkorSDKPluginImpl::handleSetThroughPut>},
      {"loadProfileConfig", &WithCall<&ZelkorSDKPluginImpl::handleLoadProfileConfig>},
      {"activateProfileStreaming", &WithCall<&ZelkorSDKPluginImpl::handleActivateProfileStreaming>},
      {"activateProfileImageProcessing", &WithCall<&ZelkorSDKPluginImpl::handleActivateProfileImageProcessing>},
      {"getOSPProfileConfig", &WithCall<&ZelkorSDKPluginImpl::handleGetOSPProfileConfig>},
      {"setOSPProfileFlag", &WithCall<&ZelkorSDKPluginImpl::handleSetOSPProfileFlag>},
      {"getOSPProfileFlag", &WithCall<&ZelkorSDKPluginImpl::handleGetOSPProfileFlag>},
      {"resetOSPProfileConfig", &WithCall<&ZelkorSDKPluginImpl::handleResetOSPProfileConfig>},
      {"getTimestamp", &WithCall<&ZelkorSDKPluginImpl::handleGetTimestamp>},
      {"resetTimestamp", &WithCall<&ZelkorSDKPluginImpl::handleResetTimestamp>},
      {"getFrameCount", &WithCall<&ZelkorSDKPluginImpl::handleGetFrameCount>},
      {"resetFrameCount", &WithCall<&ZelkorSDKPluginImpl::handleResetFrameCount>},
      {"getDeviceProductType", &WithCall<&ZelkorSDKPluginImpl::handleGetDeviceProductType>},
      {"getHeaderVersion", &WithCall<&ZelkorSDKPluginImpl::handleGetHeaderVersion>},
      {"getBootdataHeaderV3", &WithCall<&ZelkorSDKPluginImpl::handleGetBootdataHeaderV3>},
      {"getBootdataHeaderV2", &WithCall<&ZelkorSDKPluginImpl::handleGetBootdataHeaderV2>},
      {"gotoFX3ProgramMode", &WithCall<&ZelkorSDKPluginImpl::handleGotoFX3ProgramMode>},
      {"upgradeFX3FW", &WithCall<&ZelkorSDKPluginImpl::handleUpgradeFX3FW>},
      {"upgradeUSBFirmwareWithProgramMode", &WithCall<&ZelkorSDKPluginImpl::handleUpgradeUSBFirmwareWithProgramMode>},
      {"cleanSensorFW", &WithCall<&ZelkorSDKPluginImpl::handleCleanSensorFW>},
      {"upgradeSensorFW", &WithCall<&ZelkorSDKPluginImpl::handleUpgradeSensorFW>},
      {"runGmslMarginAlgo", &WithCall<&ZelkorSDKPluginImpl::handleRunGmslMarginAlgo>},
      {"checkProduct", &WithCall<&ZelkorSDKPluginImpl::handleCheckProduct>},
      {"checkMcuType", &WithCall<&ZelkorSDKPluginImpl::handleCheckMcuType>},
      {"getBootdataHeaderV2FromFile", &WithCall<&ZelkorSDKPluginImpl::handleGetBootdataHeaderV2FromFile>},
      {"getBootdataHeaderV3FromFile", &WithCall<&ZelkorSDKPluginImpl::handleGetBootdataHeaderV3FromFile>},
      {"genericI2CRead", &WithCall<&ZelkorSDKPluginImpl::handleGenericI2CRead>},
      {"genericI2CWrite", &WithCall<&ZelkorSDKPluginImpl::handleGenericI2CWrite>},
      {"sensorRegisterRead", &WithCall<&ZelkorSDKPluginImpl::handleSensorRegisterRead>},
      {"sensorRegisterWrite", &WithCall<&ZelkorSDKPluginImpl::handleSensorRegisterWrite>},
      {"ap1302I2CRead", &WithCall<&ZelkorSDKPluginImpl::handleAP1302I2CRead>},
      {"ap1302I2CWrite", &WithCall<&ZelkorSDKPluginImpl::handleAP1302I2CWrite>},
      {"enableIMUMode", &WithCall<&ZelkorSDKPluginImpl::handleEnableIMUMode>},
      {"rebootIMUMode", &WithCall<&ZelkorSDKPluginImpl::handleRebootIMUMode>},
      {"getISPUData", &WithCall<&ZelkorSDKPluginImpl::handleGetISPUData>},
  }};
  return methods;
}

// A name that matches no table entry is answered `NotImplemented` with the result untouched.
void ZelkorSDKPluginImpl::HandleMethodCall(const MethodCall& call, MethodResultPtr result) {
  const std::string& name = call.method_name();
  for (const Method& method : Methods()) {
    if (name != method.name) continue;
    // The result moves into shared ownership only once a name has matched, so `result` is empty
    // from here on. The handler's wrapper and the catch below both reach the same reply object.
    // The `answered` flag is shared with the wrapper, and the catch answers only while it is still
    // false.
    std::shared_ptr<MethodResult> shared(std::move(result));
    auto answered = std::make_shared<bool>(false);
    try {
      method.handler(*this, call, std::make_unique<AnsweredMethodResult>(shared, answered));
    } catch (const std::exception& error) {
      // Only `std::exception` and its subclasses are caught here; any other thrown type leaves
      // this function.
      if (!*answered) shared->Error(kSdkErrorCode, "Unexpected error in method call", ExceptionText(error));
    }
    // Returns after the first match, so `NotImplemented` below is reached only when the loop found
    // no name.
    return;
  }
  result->NotImplemented();
}

// The `std::invalid_argument` catch must come first because that type derives from
// `std::exception`. Swapped, the general catch would take every bad argument. `kInvalidArgument`
// answers with `ReplyInvalidArgument`; `kExceptionReply` treats bad arguments like any other
// failure and answers with `failureText`.
void ZelkorSDKPluginImpl::Guarded(MethodResult& result, const std::string& failureText, BadArgument badArgument,
                                  const std::function<void()>& body) {
  try {
    body();
  } catch (const std::invalid_argument& error) {
    if (badArgument == BadArgument::kInvalidArgument) {
      ReplyInvalidArgument(result, error);
    } else {
      ReplyException(result, failureText, error);
    }
  } catch (const std::exception& error) {
    ReplyException(result, failureText, error);
  }
}

// Arguments are read inside `Guarded`, so a bad shape is answered according to `badArgument`
// before any lookup. An id the registry does not hold is answered `ReplyInvalidHandle`, and `body`
// is not run. `result` is owned here and destroyed when this returns, so `body` must answer
// through the reference before it returns. The `shared_ptr` keeps the camera alive during `body`
// even if its id is removed meanwhile.
void ZelkorSDKPluginImpl::WithCamera(const Arguments& arguments, MethodResultPtr result, const std::string& failureText,
                                     BadArgument badArgument,
                                     const std::function<void(std::shared_ptr<ZkCamera>, MethodResult&)>& body) {
  Guarded(*result, failureText, badArgument, [&] {
    const int handleId = arguments();
    std::shared_ptr<ZkCamera> camera = CameraHandleManager::getInstance().getCamera(handleId);
    if (!camera) {
      ReplyInvalidHandle(*result);
      return;
    }
    // Anything `body` throws, including `std::invalid_argument`, is also answered by `Guarded`.
    body(std::move(camera), *result);
  });
}

// The action's integer SDK result becomes the reply through `ReplyAction`.
void ZelkorSDKPluginImpl::ActOnCamera(const Arguments& arguments, MethodResultPtr result,
                                      const std::string& failureText, BadArgument badArgument,
                                      const std::function<int(std::shared_ptr<ZkCamera>)>& action) {
  WithCamera(arguments, std::move(result), failureText, badArgument,
             [&action](std::shared_ptr<ZkCamera> camera, MethodResult& reply) {
               ReplyAction(reply, action(std::move(camera)));
             });
}

// `arguments` is filled inside the `Arguments` callable, which `WithCamera` runs before the
// lookup. It is therefore complete when `action` runs, for example `{5, 2, 7}` means camera 5 is
// looked up and `action` gets that camera and all three values, the id included. Bad arguments
// here are always answered with `failureText`, never `ReplyInvalidArgument`.
void ZelkorSDKPluginImpl::ActOnIntegers(const std::function<std::vector<int32_t>()>& read, MethodResultPtr result,
                                        const std::string& failureText, const IntegerAction& action) {
  std::vector<int32_t> arguments;
  ActOnCamera(
      [&] {
        arguments = read();
        // An empty list makes `at` throw `std::out_of_range`, which `Guarded` answers with
        // `failureText`.
        return arguments.at(0);
      },
      std::move(result), failureText, BadArgument::kExceptionReply,
      [&](std::shared_ptr<ZkCamera> camera) { return action(std::move(camera), arguments); });
}

// `count` and `listText` go to `IntegerList`; whatever it throws is answered with `failureText`,
// because `ActOnIntegers` always uses `kExceptionReply`.
void ZelkorSDKPluginImpl::ActOnIntegerList(const MethodCall& call, MethodResultPtr result, std::size_t count,
                                           const std::string& listText, const std::string& failureText,
                                           const IntegerAction& action) {
  ActOnIntegers([&] { return IntegerList(call.arguments(), count, listText); }, std::move(result), failureText, action);
}

// Element 0 of what `IntegerMap` returns is taken as the handle id, so `keys` begins with the
// handle's key.
void ZelkorSDKPluginImpl::ActOnIntegerMap(const MethodCall& call, MethodResultPtr result,
                                          std::initializer_list<const char*> keys, const std::string& failureText,
                                          const IntegerAction& action) {
  ActOnIntegers([&] { return IntegerMap(call.arguments(), keys); }, std::move(result), failureText, action);
}

}  // namespace zelkorsdk
