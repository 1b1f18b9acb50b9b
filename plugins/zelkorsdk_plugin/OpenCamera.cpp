// "openCamera": the open runs on a thread of its own and ends with one "onOperationComplete" event.
#include "CameraHandleManager.h"
#include "ChannelReplies.h"
#include "DetachedOperation.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

EncodableMap OpenEvent(const char* type, int handleId, const char* key, EncodableValue value) {
  return EncodableMap{{EncodableValue("type"), EncodableValue(type)},
                      {EncodableValue("handleId"), EncodableValue(handleId)},
                      {EncodableValue(key), std::move(value)}};
}

// The thread body: the open, then its completion or error event.
void OpenOnThread(ChannelEventSink& sink, int handleId, const std::shared_ptr<ZkCamera>& camera) {
  try {
    const int opened = ZkOpen(camera);
    sink.SendOperationComplete(OpenEvent("camera_open_complete", handleId, "result", EncodableValue(opened)));
  } catch (const std::exception& error) {
    const std::string text = "Failed to open camera: " + ValidUtf8(error.what());
    sink.SendOperationComplete(OpenEvent("camera_open_error", handleId, "error", EncodableValue(text)));
  } catch (...) {
    sink.SendOperationComplete(
        OpenEvent("camera_open_error", handleId, "error", EncodableValue("Failed to open camera")));
  }
}

}  // namespace

void ZelkorSDKPluginImpl::handleOpenCamera(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to open camera", BadArgument::kInvalidArgument, [&] {
    const int handleId = extractArgument<int>(call.arguments(), kHandleIdText);
    std::shared_ptr<ZkCamera> camera = CameraHandleManager::getInstance().getCamera(handleId);
    if (!camera) {
      ReplyInvalidHandle(*result);
      return;
    }
    // Looked up before the closure takes the camera.
    std::shared_ptr<std::mutex> mutex = CameraOperationMutex(camera);
    StartDetachedOperation(std::move(mutex), [sink = eventSink_, handleId, camera = std::move(camera)] {
      OpenOnThread(*sink, handleId, camera);
    });
    result->Success(EncodableValue(1));
  });
}

}  // namespace zelkorsdk
