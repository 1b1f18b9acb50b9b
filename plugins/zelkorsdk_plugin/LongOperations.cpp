// Upgrades and the margin run: each on a thread of its own, with progress events and one completion event.
#include <utility>

#include "CameraHandleManager.h"
#include "ChannelReplies.h"
#include "DetachedOperation.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Camera = std::shared_ptr<ZkCamera>;

namespace {

// The texts of one kind of operation.
struct LongOperation {
  const char* progressType;
  const char* completeType;
  const char* errorType;
  const char* function;        // the SDK function's name
  const char* progressPrefix;  // of its debugger progress lines
};

constexpr LongOperation kGmslMargin{"gmsl_margin_progress", "gmsl_margin_complete", "gmsl_margin_error",
                                    "ZkGMSLMarginAlgo", "[ZELKORSDK] GMSL margin progress: "};

void DebugLine(const std::string& line) { OutputDebugStringA(line.c_str()); }

EncodableMap Event(const char* type, int handleId) {
  return EncodableMap{{EncodableValue("type"), EncodableValue(type)},
                      {EncodableValue("handleId"), EncodableValue(handleId)}};
}

// The SDK call of an operation, given its progress callable; it adds what its completion carries beyond "result".
using OperationCall = std::function<int(std::function<void(int)> progress, EncodableMap& completion)>;

// The thread body: the call, then its one completion or error event. Progress events carry `progressId` (none
// when negative).
void RunLongOperation(const std::shared_ptr<ChannelEventSink>& sink, const LongOperation& operation, int handleId,
                      int progressId, const OperationCall& call) {
  const std::string function = operation.function;
  DebugLine("[ZELKORSDK] Starting " + function + " in thread...\n");
  std::function<void(int)> progress = [sink, &operation, progressId](int value) {
    sink->SendProgressUpdate(operation.progressType, value, progressId);
    DebugLine(operation.progressPrefix + std::to_string(value) + "%\n");
  };
  try {
    EncodableMap completion = Event(operation.completeType, handleId);
    const int result = call(std::move(progress), completion);
    DebugLine("[ZELKORSDK] " + function + " completed with result: " + std::to_string(result) + "\n");
    completion.emplace(EncodableValue("result"), EncodableValue(result));
    sink->SendOperationComplete(completion);
  } catch (const std::exception& error) {
    DebugLine("[ZELKORSDK] Exception in " + function + ": " + error.what() + "\n");
    EncodableMap failure = Event(operation.errorType, handleId);
    failure.emplace(EncodableValue("error"), EncodableValue("Exception: " + ValidUtf8(error.what())));
    sink->SendOperationComplete(failure);
  } catch (...) {
    DebugLine("[ZELKORSDK] Unknown exception in " + function + "\n");
    EncodableMap failure = Event(operation.errorType, handleId);
    failure.emplace(EncodableValue("error"), EncodableValue("Unknown exception"));
    sink->SendOperationComplete(failure);
  }
}

// A handler's frame: the list of `count` elements (else "INVALID_ARGUMENT"), then `body` under the catches that
// answer with `handler`'s name.
void OperationHandler(flutter::MethodResult<EncodableValue>& reply, const EncodableValue* arguments, std::size_t count,
                      const std::string& listText, const std::string& handler,
                      const std::function<void(const EncodableList&)>& body) {
  const auto* list = arguments == nullptr ? nullptr : std::get_if<EncodableList>(arguments);
  if (list == nullptr || list->size() != count) {
    reply.Error("INVALID_ARGUMENT", listText);
    return;
  }
  try {
    body(*list);
  } catch (const std::exception& error) {
    reply.Error(kSdkErrorCode, "Exception in " + handler + ": " + ValidUtf8(error.what()));
  } catch (...) {
    reply.Error(kSdkErrorCode, "Unknown exception in " + handler);
  }
}

}  // namespace

void ZelkorSDKPluginImpl::handleRunGmslMarginAlgo(const MethodCall& call, MethodResultPtr result) {
  OperationHandler(*result, call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, iteration]",
                   "handleRunGmslMarginAlgo", [&](const EncodableList& list) {
                     const int handleId = std::get<int32_t>(list[0]);
                     const int iteration = std::get<int32_t>(list[1]);
                     Camera camera = CameraHandleManager::getInstance().getCamera(handleId);
                     if (!camera) {
                       ReplyInvalidHandle(*result);
                       return;
                     }
                     auto run = [sink = eventSink_, handleId, camera, iteration] {
                       RunLongOperation(
                           sink, kGmslMargin, handleId, -1,
                           [&](std::function<void(int)> progress, EncodableMap& completion) {
                             GMSLMarginResult margins{};  // a failed run leaves 0 and 0
                             const int run = ZkGMSLMarginAlgo(camera, margins, iteration, std::move(progress));
                             completion.emplace(EncodableValue("forward"), EncodableValue(margins.forward));
                             completion.emplace(EncodableValue("reverse"), EncodableValue(margins.reverse));
                             return run;
                           });
                     };
                     StartDetachedOperation(CameraOperationMutex(camera), std::move(run));
                     result->Success(EncodableValue(1));
                   });
}

}  // namespace zelkorsdk
