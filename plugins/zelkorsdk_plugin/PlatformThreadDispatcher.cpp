// The dispatcher window: events queued by any thread reach the channel on the platform thread.
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

namespace {

constexpr wchar_t kWindowClass[] = L"ZelkorSDKPlatformThreadDispatcher";

}  // namespace

bool ZelkorSDKPluginImpl::InitializePlatformThreadDispatcher() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlatformThreadWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  // A second registration of the class fails with ERROR_CLASS_ALREADY_EXISTS, which is accepted so
  // each instance still creates its own window.
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // HWND_MESSAGE makes a message-only window, and this is passed as the create parameter for the
  // window procedure to store.
  HWND window = CreateWindowExW(0, kWindowClass, L"zelkorsdk_dispatcher", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, this);
  // The sink gets the handle even when creation failed, and in that case a null one.
  eventSink_->SetWindow(window);
  return window != nullptr;
}

LRESULT CALLBACK ZelkorSDKPluginImpl::PlatformThreadWindowProc(HWND window, UINT message, WPARAM wParam,
                                                               LPARAM lParam) {
  // WM_NCCREATE carries the create parameter; storing it lets later messages find the plugin,
  // while earlier ones see null and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return TRUE;
  }
  auto* plugin = reinterpret_cast<ZelkorSDKPluginImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (plugin != nullptr && message == ChannelEventSink::kPendingMessage) {
    plugin->DrainPendingChannelMessages();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ZelkorSDKPluginImpl::DrainPendingChannelMessages() {
  // Works on the queue TakePending returns and invokes each message in queue order.
  std::queue<PendingChannelMessage> pending = eventSink_->TakePending();
  for (; !pending.empty(); pending.pop()) {
    PendingChannelMessage& message = pending.front();
    // Without a channel, pending messages are still popped, so they are dropped.
    if (!channel_) continue;
    channel_->InvokeMethod(message.method, std::make_unique<flutter::EncodableValue>(std::move(message.arguments)));
  }
}

void ZelkorSDKPluginImpl::SendProgressUpdate(const std::string& type, int progress, int handleId) {
  eventSink_->SendProgressUpdate(type, progress, handleId);
}

void ZelkorSDKPluginImpl::SendOperationComplete(const flutter::EncodableMap& completion) {
  eventSink_->SendOperationComplete(completion);
}

}  // namespace zelkorsdk
