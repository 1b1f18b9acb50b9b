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
  // Type of each progress event the sink sends.
  const char* progressType;
  // Type of the single completion event sent when the SDK call returns.
  const char* completeType;
  // Type of the event sent instead when the call throws.
  const char* errorType;
  const char* function;        // the SDK function's name
  const char* progressPrefix;  // of its debugger progress lines
};

// Each constant ties one SDK function to its three event types; every caller passes one of these
// four, so references to them outlive any thread.
constexpr LongOperation kGmslMargin{"gmsl_margin_progress", "gmsl_margin_complete", "gmsl_margin_error",
                                    "ZkGMSLMarginAlgo", "[ZELKORSDK] GMSL margin progress: "};
constexpr LongOperation kFx3Upgrade{"fx3_upgrade_progress", "fx3_upgrade_complete", "fx3_upgrade_error",
                                    "ZkUpgradeUSBFirmware", "[ZELKORSDK] FX3 upgrade progress: "};
constexpr LongOperation kProgramModeUpgrade{
    "usb_upgrade_with_program_mode_progress", "usb_upgrade_with_program_mode_complete",
    "usb_upgrade_with_program_mode_error", "ZkUpgradeUSBFirmwareWithProgramMode",
    "[ZELKORSDK] USB upgrade with program mode progress: "};
constexpr LongOperation kSensorUpgrade{"sensor_upgrade_progress", "sensor_upgrade_complete", "sensor_upgrade_error",
                                       "ZkUpgradeSensorFW", "[ZELKORSDK] Sensor upgrade progress: "};

// Lines go to an attached debugger, not to the channel, and each caller adds its own newline.
void DebugLine(const std::string& line) { OutputDebugStringA(line.c_str()); }

// Base of every completion and error event; callers add "result", "error" or margin entries to it.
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
  // Captures the sink's shared_ptr so the sink lives as long as the thread, and the operation by
  // reference, which stays valid because it names a namespace-scope constant.
  std::function<void(int)> progress = [sink, &operation, progressId](int value) {
    sink->SendProgressUpdate(operation.progressType, value, progressId);
    DebugLine(operation.progressPrefix + std::to_string(value) + "%\n");
  };
  try {
    // Built before the call so the call can add its own entries; "result" is added afterwards, and
    // emplace would not overwrite one the call had already added.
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
  // The list's shape is checked before the try; wrong element types are found later, when body's
  // std::get throws bad_variant_access, and reach the SDK-error catch.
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

// The camera of `handleId` (else "INVALID_HANDLE"), then `call` started on a thread of its own that holds the
// camera's operation mutex (and then the bridge-upgrade mutex with `holdBridge`), then the reply 1.
using CameraCall =
    std::function<int(const Camera& camera, std::function<void(int)> progress, EncodableMap& completion)>;
void StartOnCamera(flutter::MethodResult<EncodableValue>& reply, std::shared_ptr<ChannelEventSink> sink,
                   const LongOperation& operation, int handleId, bool labelProgress, bool holdBridge, CameraCall call) {
  // An unknown handle replies through ReplyInvalidHandle and starts no thread.
  Camera camera = CameraHandleManager::getInstance().getCamera(handleId);
  if (!camera) {
    ReplyInvalidHandle(reply);
    return;
  }
  // Looked up before the closure moves the camera away; the detached operation holds this mutex
  // for the thread's whole run.
  std::shared_ptr<std::mutex> mutex = CameraOperationMutex(camera);
  StartDetachedOperation(std::move(mutex), [sink = std::move(sink), &operation, handleId, labelProgress, holdBridge,
                                            camera = std::move(camera), call = std::move(call)] {
    std::unique_lock<std::mutex> bridge;
    // Taken on the thread after the camera mutex, so program-mode upgrades hold both, camera
    // first, while the FX3 upgrade holds only the bridge mutex.
    if (holdBridge) bridge = std::unique_lock(*BridgeUpgradeMutex());
    // Without labelProgress the id is -1, so progress events carry no id; only the margin run does
    // this.
    RunLongOperation(sink, operation, handleId, labelProgress ? handleId : -1,
                     [&](std::function<void(int)> progress, EncodableMap& completion) {
                       return call(camera, std::move(progress), completion);
                     });
  });
  // 1 means only that the thread was started; the outcome arrives later as the completion or error
  // event.
  reply.Success(EncodableValue(1));
}

constexpr char kBridgeListText[] = "Arguments must be a list of 3 elements: [handleId, target, imgPath]";

// The elements of a bridge upgrade's list.
struct BridgeUpgrade {
  int handleId;
  ZK_FX3_FW_TARGET target;
  std::string path;
};

// Wrong element types throw bad_variant_access, which OperationHandler turns into an SDK-error
// reply before any thread starts.
BridgeUpgrade BridgeUpgradeArguments(const EncodableList& list) {
  const int handleId = std::get<int32_t>(list[0]);
  const auto target = static_cast<ZK_FX3_FW_TARGET>(std::get<int32_t>(list[1]));
  return {handleId, target, std::get<std::string>(list[2])};
}

}  // namespace

// No camera: the id only labels the events.
void ZelkorSDKPluginImpl::handleUpgradeFX3FW(const MethodCall& call, MethodResultPtr result) {
  // Runs under the bridge-upgrade mutex alone, so an unknown handleId still starts the upgrade.
  OperationHandler(*result, call.arguments(), 3, kBridgeListText, "handleUpgradeFX3FW", [&](const EncodableList& list) {
    BridgeUpgrade upgrade = BridgeUpgradeArguments(list);
    // The arguments are moved into the closure because the thread runs after this handler returns.
    StartDetachedOperation(BridgeUpgradeMutex(), [sink = eventSink_, upgrade = std::move(upgrade)] {
      RunLongOperation(sink, kFx3Upgrade, upgrade.handleId, upgrade.handleId,
                       [&](std::function<void(int)> progress, EncodableMap&) {
                         return ZkUpgradeUSBFirmware(upgrade.target, upgrade.path, std::move(progress));
                       });
    });
    // Reached only once the thread is started; if starting throws, OperationHandler's catch
    // replies instead.
    result->Success(EncodableValue(1));
  });
}

void ZelkorSDKPluginImpl::handleUpgradeUSBFirmwareWithProgramMode(const MethodCall& call, MethodResultPtr result) {
  OperationHandler(*result, call.arguments(), 3, kBridgeListText, "handleUpgradeUSBFirmwareWithProgramMode",
                   [&](const EncodableList& list) {
                     BridgeUpgrade upgrade = BridgeUpgradeArguments(list);
                     // Progress is labelled with the handle, and the bridge mutex is held besides
                     // the camera's.
                     StartOnCamera(*result, eventSink_, kProgramModeUpgrade, upgrade.handleId, true, true,
                                   [target = upgrade.target, path = std::move(upgrade.path)](
                                       const Camera& camera, std::function<void(int)> progress, EncodableMap&) {
                                     return ZkUpgradeUSBFirmwareWithProgramMode(camera, target, path,
                                                                                std::move(progress));
                                   });
                   });
}

void ZelkorSDKPluginImpl::handleRunGmslMarginAlgo(const MethodCall& call, MethodResultPtr result) {
  OperationHandler(
      *result, call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, iteration]",
      "handleRunGmslMarginAlgo", [&](const EncodableList& list) {
        // Both must be int32 elements; any other type throws into OperationHandler's catch.
        const int handleId = std::get<int32_t>(list[0]);
        const int iteration = std::get<int32_t>(list[1]);
        StartOnCamera(*result, eventSink_, kGmslMargin, handleId, false, false,
                      [iteration](const Camera& camera, std::function<void(int)> progress, EncodableMap& completion) {
                        GMSLMarginResult margins{};  // a failed run leaves 0 and 0
                        const int run = ZkGMSLMarginAlgo(camera, margins, iteration, std::move(progress));
                        // Both margins are added whatever the run returns, ahead of "result", so
                        // every completion of this run carries forward and reverse.
                        completion.emplace(EncodableValue("forward"), EncodableValue(margins.forward));
                        completion.emplace(EncodableValue("reverse"), EncodableValue(margins.reverse));
                        return run;
                      });
      });
}

void ZelkorSDKPluginImpl::handleUpgradeSensorFW(const MethodCall& call, MethodResultPtr result) {
  OperationHandler(
      *result, call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, imgPath]",
      "handleUpgradeSensorFW", [&](const EncodableList& list) {
        const int handleId = std::get<int32_t>(list[0]);
        // Copied out of the list and then moved into the closure, since the thread runs after this
        // handler returns.
        std::string path = std::get<std::string>(list[1]);
        StartOnCamera(*result, eventSink_, kSensorUpgrade, handleId, true, false,
                      [path = std::move(path)](const Camera& camera, std::function<void(int)> progress, EncodableMap&) {
                        // Cast because OperationCall must return int.
                        return static_cast<int>(ZkUpgradeSensorFW(camera, path, std::move(progress)));
                      });
      });
}

}  // namespace zelkorsdk
