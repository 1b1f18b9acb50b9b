// The event path of a plug-in object, shared with the threads that report to it: a queue of pending channel
// events and the dispatcher window that announces them to the platform thread.
#pragma once

#include <mutex>
#include <queue>
#include <string>

#include <flutter/encodable_value.h>
#include <windows.h>

namespace zelkorsdk {

// One queued event: the channel method to invoke and its argument map.
struct PendingChannelMessage {
  std::string method;
  flutter::EncodableMap arguments;
};

// Thread-safe. Events posted before a window is set or after Close are dropped.
class ChannelEventSink {
 public:
  static constexpr UINT kPendingMessage = WM_APP + 1;

  void SetWindow(HWND window);
  // The window to destroy, null when there is none; from now on every event is dropped and the queue is gone.
  HWND Close();

  // Queues the event and announces it with a window message; a failed announcement leaves it for the next drain.
  void PostChannelMessage(std::string method, flutter::EncodableMap arguments);
  // "onProgressUpdate" {"type", "progress", "handleId" when `handleId` is 0 or more}.
  void SendProgressUpdate(const std::string& type, int progress, int handleId);
  // "onOperationComplete" with a copy of `completion`.
  void SendOperationComplete(const flutter::EncodableMap& completion);

  // The events queued so far, oldest first; the queue starts empty again.
  std::queue<PendingChannelMessage> TakePending();

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  bool closed_ = false;
  std::queue<PendingChannelMessage> pending_;
};

}  // namespace zelkorsdk
