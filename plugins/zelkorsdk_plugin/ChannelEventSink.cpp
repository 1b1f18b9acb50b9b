// The event queue of a plug-in object and the window message that announces it to the platform thread.
#include "ChannelEventSink.h"

namespace zelkorsdk {

using flutter::EncodableMap;
using flutter::EncodableValue;

void ChannelEventSink::SetWindow(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

HWND ChannelEventSink::Close() {
  std::queue<PendingChannelMessage> dropped;  // destroyed after unlocking
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(pending_);
  HWND window = window_;
  window_ = nullptr;
  return window;
}

void ChannelEventSink::PostChannelMessage(std::string method, EncodableMap arguments) {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || window_ == nullptr) return;
    pending_.push(PendingChannelMessage{std::move(method), std::move(arguments)});
    window = window_;
  }
  // A window destroyed meanwhile refuses the post; its handle is never reused.
  PostMessageW(window, kPendingMessage, 0, 0);
}

void ChannelEventSink::SendProgressUpdate(const std::string& type, int progress, int handleId) {
  EncodableMap update{{EncodableValue("type"), EncodableValue(type)},
                      {EncodableValue("progress"), EncodableValue(progress)}};
  if (handleId >= 0) update.emplace(EncodableValue("handleId"), EncodableValue(handleId));
  PostChannelMessage("onProgressUpdate", std::move(update));
}

void ChannelEventSink::SendOperationComplete(const EncodableMap& completion) {
  PostChannelMessage("onOperationComplete", completion);
}

std::queue<PendingChannelMessage> ChannelEventSink::TakePending() {
  std::queue<PendingChannelMessage> taken;
  std::lock_guard lock(mutex_);
  taken.swap(pending_);
  return taken;
}

}  // namespace zelkorsdk
