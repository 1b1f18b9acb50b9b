// The channel plug-in object: the "zelkorsdk" method channel, its handlers and its event path.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_channel.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>
#include <windows.h>

#include <zelkorsdk.h>

#include "ChannelEventSink.h"
#include "ChannelReplies.h"
#include "RiskyNativeCall.h"

namespace zelkorsdk {

// Platform thread only, but the Send functions; pool workers hold only a handle's gate, long operations the event sink.
class ZelkorSDKPluginImpl : public flutter::Plugin {
 public:
  using PendingChannelMessage = zelkorsdk::PendingChannelMessage;
  using MethodCall = flutter::MethodCall<flutter::EncodableValue>;
  using MethodResult = flutter::MethodResult<flutter::EncodableValue>;
  using MethodResultPtr = std::unique_ptr<MethodResult>;

  // The time-limited call state of one handle; both parts outlive the entry in the workers that hold copies.
  struct HandleRiskyCallState {
    std::shared_ptr<std::timed_mutex> executionMutex = std::make_shared<std::timed_mutex>();
    std::shared_ptr<std::atomic<bool>> suppressed = std::make_shared<std::atomic<bool>>(false);
  };

  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  ZelkorSDKPluginImpl();
  ~ZelkorSDKPluginImpl() override;
  ZelkorSDKPluginImpl(const ZelkorSDKPluginImpl&) = delete;
  ZelkorSDKPluginImpl& operator=(const ZelkorSDKPluginImpl&) = delete;

  void SetChannel(std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel);
  // Registers the window class and creates the dispatcher window on the calling (platform) thread.
  bool InitializePlatformThreadDispatcher();

  // Any thread.
  void SendProgressUpdate(const std::string& type, int progress, int handleId);
  void SendOperationComplete(const flutter::EncodableMap& completion);

 private:
  using Handler = void (*)(ZelkorSDKPluginImpl& plugin, const MethodCall& call, MethodResultPtr result);
  struct Method {
    const char* name;
    Handler handler;
  };
  // How a handler answers an argument failure of its own.
  enum class BadArgument { kInvalidArgument, kExceptionReply };

  template <void (ZelkorSDKPluginImpl::*handler)(const MethodCall&, MethodResultPtr)>
  static void WithCall(ZelkorSDKPluginImpl& plugin, const MethodCall& call, MethodResultPtr result) {
    (plugin.*handler)(call, std::move(result));
  }
  template <void (ZelkorSDKPluginImpl::*handler)(MethodResultPtr)>
  static void WithoutCall(ZelkorSDKPluginImpl& plugin, const MethodCall&, MethodResultPtr result) {
    (plugin.*handler)(std::move(result));
  }
  static const std::array<Method, 72>& Methods();

  void HandleMethodCall(const MethodCall& call, MethodResultPtr result);

  // The value as T; otherwise std::invalid_argument with `message`.
  template <class T>
  T extractArgument(const flutter::EncodableValue* value, const std::string& message) {
    if (value == nullptr || !std::holds_alternative<T>(*value)) throw std::invalid_argument(message);
    return std::get<T>(*value);
  }

  // Runs a handler's body under its catches, answering escaping exceptions with `failureText`.
  static void Guarded(MethodResult& result, const std::string& failureText, BadArgument badArgument,
                      const std::function<void()>& body);
  // Reads every argument of a call (throwing on a bad shape) and gives its handle id.
  using Arguments = std::function<int()>;
  // The whole argument as the handle id.
  Arguments HandleArgument(const MethodCall& call) {
    return [this, &call] { return extractArgument<int>(call.arguments(), kHandleIdText); };
  }
  // The common steps of a camera method: the arguments, the lookup, then `body` with the camera.
  void WithCamera(const Arguments& arguments, MethodResultPtr result, const std::string& failureText,
                  BadArgument badArgument, const std::function<void(std::shared_ptr<ZkCamera>, MethodResult&)>& body);
  // A camera method whose SDK function reads one value, answered with `toChannel` of it.
  template <class Value>
  void QueryCamera(const Arguments& arguments, MethodResultPtr result, const std::string& failureText,
                   BadArgument badArgument, int (*query)(std::shared_ptr<ZkCamera>, Value&),
                   flutter::EncodableValue (*toChannel)(const Value&)) {
    WithCamera(arguments, std::move(result), failureText, badArgument,
               [&](std::shared_ptr<ZkCamera> camera, MethodResult& reply) {
                 Value value{};
                 const int sdkResult = query(std::move(camera), value);
                 ReplyQuery(reply, sdkResult, failureText,
                            sdkResult == 0 ? toChannel(value) : flutter::EncodableValue());
               });
  }
  // A camera method answered with the SDK function's result.
  void ActOnCamera(const Arguments& arguments, MethodResultPtr result, const std::string& failureText,
                   BadArgument badArgument, const std::function<int(std::shared_ptr<ZkCamera>)>& action);
  // An action on integer arguments, the handle id first: those `read` gives, a list of `count`, or a map's `keys`.
  using IntegerAction = std::function<int(std::shared_ptr<ZkCamera>, const std::vector<int32_t>&)>;
  void ActOnIntegers(const std::function<std::vector<int32_t>()>& read, MethodResultPtr result,
                     const std::string& failureText, const IntegerAction& action);
  void ActOnIntegerList(const MethodCall& call, MethodResultPtr result, std::size_t count, const std::string& listText,
                        const std::string& failureText, const IntegerAction& action);
  void ActOnIntegerMap(const MethodCall& call, MethodResultPtr result, std::initializer_list<const char*> keys,
                       const std::string& failureText, const IntegerAction& action);
  // The handle id as the one element of a list.
  Arguments ListedHandleArgument(const MethodCall& call) {
    return [&call] { return IntegerList(call.arguments(), 1, "Arguments must be a list of 1 element: [handleId]")[0]; };
  }

  // Device, stream and log methods.
  void handleGetPlatformVersion(MethodResultPtr result);
  void handleHelloZelkorSDK(MethodResultPtr result);
  void handleGetZelkorSDKVersion(MethodResultPtr result);
  void handleSetLogLevel(const MethodCall& call, MethodResultPtr result);
  void handleSetLogFile(const MethodCall& call, MethodResultPtr result);
  void handleDiscoverCameraDevices(MethodResultPtr result);
  void handleInitializeCameraDevice(const MethodCall& call, MethodResultPtr result);
  void handleCloseCamera(const MethodCall& call, MethodResultPtr result);
  void handleIsZelkorCamera(const MethodCall& call, MethodResultPtr result);
  void handleGetDeviceName(const MethodCall& call, MethodResultPtr result);
  void handleGetDeviceInterfaceType(const MethodCall& call, MethodResultPtr result);
  void handleReleaseCameraHandle(const MethodCall& call, MethodResultPtr result);
  void handleGetFormatList(const MethodCall& call, MethodResultPtr result);
  void handleSetFormat(const MethodCall& call, MethodResultPtr result);
  void handleGetHardwareID(const MethodCall& call, MethodResultPtr result);
  void handleGetUSBDeviceSpeed(const MethodCall& call, MethodResultPtr result);
  void handleGetDevicePath(const MethodCall& call, MethodResultPtr result);
  void handleStartStreaming(const MethodCall& call, MethodResultPtr result);
  void handleStopStreaming(const MethodCall& call, MethodResultPtr result);
  void handleGetDeviceProductType(const MethodCall& call, MethodResultPtr result);

  // Camera open on a thread of its own.
  void handleOpenCamera(const MethodCall& call, MethodResultPtr result);

  // Time-limited reads.
  void handleGetHeaderVersion(const MethodCall& call, MethodResultPtr result);
  void handleGetISPImageProcessing(const MethodCall& call, MethodResultPtr result);
  void handleGetISPImageProcessingRange(const MethodCall& call, MethodResultPtr result);
  void handleGetUVCImageProcessing(const MethodCall& call, MethodResultPtr result);
  void handleGetUVCImageProcessingRange(const MethodCall& call, MethodResultPtr result);
  void handleGetBootdataHeaderV2(const MethodCall& call, MethodResultPtr result);
  void handleGetBootdataHeaderV3(const MethodCall& call, MethodResultPtr result);
  void handleGetOSPProfileFlag(const MethodCall& call, MethodResultPtr result);
  void handleGetSensorFirmwareVersion(const MethodCall& call, MethodResultPtr result);
  void handleCheckMcuType(const MethodCall& call, MethodResultPtr result);
  void handleGenericI2CRead(const MethodCall& call, MethodResultPtr result);
  void handleAP1302I2CRead(const MethodCall& call, MethodResultPtr result);

  // Image controls, stream parameters, the UVC reset, timestamp and frame counter.
  void handleSetUVCImageProcessing(const MethodCall& call, MethodResultPtr result);
  void handleSetISPImageProcessing(const MethodCall& call, MethodResultPtr result);
  void handleSetISPImageProcessingDefault(const MethodCall& call, MethodResultPtr result);
  void handleGetCurrentGain(const MethodCall& call, MethodResultPtr result);
  void handleGetCurrentExposure(const MethodCall& call, MethodResultPtr result);
  void handleGetMaxFPS(const MethodCall& call, MethodResultPtr result);
  void handleSetMaxFPS(const MethodCall& call, MethodResultPtr result);
  void handleGetThroughPut(const MethodCall& call, MethodResultPtr result);
  void handleSetThroughPut(const MethodCall& call, MethodResultPtr result);
  void handleResetUVC(const MethodCall& call, MethodResultPtr result);
  void handleGetTimestamp(const MethodCall& call, MethodResultPtr result);
  void handleResetTimestamp(const MethodCall& call, MethodResultPtr result);
  void handleGetFrameCount(const MethodCall& call, MethodResultPtr result);
  void handleResetFrameCount(const MethodCall& call, MethodResultPtr result);

  // Register, IMU and module-information methods.
  void handleGetUSBFirmwareVersion(const MethodCall& call, MethodResultPtr result);
  void handleGotoFX3ProgramMode(const MethodCall& call, MethodResultPtr result);
  void handleEnableIMUMode(const MethodCall& call, MethodResultPtr result);
  void handleRebootIMUMode(const MethodCall& call, MethodResultPtr result);
  void handleGetISPUData(const MethodCall& call, MethodResultPtr result);
  void handleCleanSensorFW(const MethodCall& call, MethodResultPtr result);
  void handleCheckProduct(const MethodCall& call, MethodResultPtr result);
  void handleGetSensorUniqueID(const MethodCall& call, MethodResultPtr result);
  void handleGetKORAFirmwareVersion(const MethodCall& call, MethodResultPtr result);
  void handleGenericI2CWrite(const MethodCall& call, MethodResultPtr result);
  void handleSensorRegisterRead(const MethodCall& call, MethodResultPtr result);
  void handleSensorRegisterWrite(const MethodCall& call, MethodResultPtr result);
  void handleAP1302I2CWrite(const MethodCall& call, MethodResultPtr result);

  // Upgrades and the margin run.
  void handleRunGmslMarginAlgo(const MethodCall& call, MethodResultPtr result);
  void handleUpgradeFX3FW(const MethodCall& call, MethodResultPtr result);
  void handleUpgradeUSBFirmwareWithProgramMode(const MethodCall& call, MethodResultPtr result);
  void handleUpgradeSensorFW(const MethodCall& call, MethodResultPtr result);

  // Camera profiles and OSP profiles.
  void handleLoadProfileConfig(const MethodCall& call, MethodResultPtr result);
  void handleActivateProfileStreaming(const MethodCall& call, MethodResultPtr result);
  void handleActivateProfileImageProcessing(const MethodCall& call, MethodResultPtr result);
  void handleGetOSPProfileConfig(const MethodCall& call, MethodResultPtr result);
  void handleSetOSPProfileFlag(const MethodCall& call, MethodResultPtr result);
  void handleResetOSPProfileConfig(const MethodCall& call, MethodResultPtr result);

  // Boot-data headers as channel maps.
  static flutter::EncodableMap ZkHeaderV2ToEncodableMap(const ZkHeaderV2& header);
  static flutter::EncodableMap ZkHeaderV3ToEncodableMap(const ZkHeaderV3& header);
  void handleGetBootdataHeaderV3FromFile(const MethodCall& call, MethodResultPtr result);
  void handleGetBootdataHeaderV2FromFile(const MethodCall& call, MethodResultPtr result);

  // Event path (platform thread for the window procedure and the drain).
  static LRESULT CALLBACK PlatformThreadWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void DrainPendingChannelMessages();

  // Time-limited calls (platform thread).
  template <class T>
  using RiskyWork = std::function<RiskyCallOutcome<T>()>;
  template <class T>
  using RiskySuccessReply = std::function<void(MethodResult&, T)>;
  using RiskyErrorReply = std::function<void(MethodResult&, const std::string&, flutter::EncodableValue)>;
  // Runs `work` on a pool thread under the handle's gate and replies on `result` exactly once.
  template <class T>
  void RunRiskyNativeCall(int handleId, const std::string& methodName, MethodResultPtr result, RiskyWork<T> work,
                          RiskySuccessReply<T> onSuccess, RiskyErrorReply onError);
  bool IsRiskyCallSuppressed(int handleId) const;
  RiskyCallExecutionGate GetRiskyCallExecutionGate(int handleId);
  void QuarantineRiskyCallHandle(int handleId);
  void ClearRiskyCallState(int handleId);
  static void ReplyWithNativeTimeout(MethodResultPtr result, const std::string& methodName, int handleId,
                                     const std::string& detail);
  static DWORD WINAPI ExecuteQueuedNativeWork(void* context);

  // What a time-limited method hands over: the handle id and its work on the camera.
  template <class T>
  struct RiskyRequest {
    int handleId;
    std::function<RiskyCallOutcome<T>(const std::shared_ptr<ZkCamera>&)> work;
  };
  // A time-limited method: `extract` reads the arguments (throwing on a bad shape), then the lookup, then the call.
  template <class T>
  void TimeLimitedRead(MethodResultPtr result, const std::string& methodName, const std::string& failureText,
                       const std::function<RiskyRequest<T>()>& extract);

  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
  std::shared_ptr<ChannelEventSink> eventSink_ = std::make_shared<ChannelEventSink>();
  mutable std::mutex riskyCallStateMutex;
  std::map<int, HandleRiskyCallState> riskyCallStates;
};

}  // namespace zelkorsdk
