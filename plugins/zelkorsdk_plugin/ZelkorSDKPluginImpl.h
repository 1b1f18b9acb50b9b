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

namespace zelkorsdk {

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
    Handler handler;  // null: answered NotImplemented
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
  // The common steps of a camera method: the handle id, the lookup, then `body` with the camera.
  void WithCamera(const MethodCall& call, MethodResultPtr result, const std::string& failureText,
                  BadArgument badArgument, const std::function<void(std::shared_ptr<ZkCamera>, MethodResult&)>& body);
  // A camera method whose SDK function reads one value, answered with `toChannel` of it.
  template <class Value>
  void QueryCamera(const MethodCall& call, MethodResultPtr result, const std::string& failureText,
                   BadArgument badArgument, int (*query)(std::shared_ptr<ZkCamera>, Value&),
                   flutter::EncodableValue (*toChannel)(const Value&));
  // A camera method answered with the SDK function's result.
  void ActOnCamera(const MethodCall& call, MethodResultPtr result, const std::string& failureText,
                   BadArgument badArgument, int (*action)(std::shared_ptr<ZkCamera>));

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

  // Event path (platform thread for the window procedure and the drain).
  static LRESULT CALLBACK PlatformThreadWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void DrainPendingChannelMessages();

  void ClearRiskyCallState(int handleId);

  std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> channel_;
  std::shared_ptr<ChannelEventSink> eventSink_ = std::make_shared<ChannelEventSink>();
  std::mutex riskyCallStateMutex;
  std::map<int, HandleRiskyCallState> riskyCallStates;
};

}  // namespace zelkorsdk
