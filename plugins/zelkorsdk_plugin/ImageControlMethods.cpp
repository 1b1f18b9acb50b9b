// Image-control and stream-parameter methods, the UVC reset, and the camera's timestamp and frame counter.
#include "ChannelReplies.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableValue;
using Camera = std::shared_ptr<ZkCamera>;

namespace {

// EncodableValue has no float alternative, so the timestamp is widened to double, which keeps the
// exact value.
EncodableValue Seconds(const float& seconds) { return EncodableValue(static_cast<double>(seconds)); }

}  // namespace

void ZelkorSDKPluginImpl::handleSetUVCImageProcessing(const MethodCall& call, MethodResultPtr result) {
  // The lambda gets the camera and reads propId, value and flag from elements 1 to 3, widening
  // value to long.
  ActOnIntegerList(
      call, std::move(result), 4, "Arguments must be a list of 4 elements: [handleId, propId, value, flag]",
      "Failed to set UVC image processing", [](Camera camera, const std::vector<int32_t>& arguments) {
        return ZkSetUVCImageProcessing(std::move(camera), static_cast<ZK_UVC_IMAGE_PROPERTIES>(arguments[1]),
                                       static_cast<long>(arguments[2]), arguments[3]);
      });
}

void ZelkorSDKPluginImpl::handleSetISPImageProcessing(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerList(call, std::move(result), 3, "Arguments must be a list of 3 elements: [handleId, propId, value]",
                   "Failed to set ISP image processing", [](Camera camera, const std::vector<int32_t>& arguments) {
                     // Only elements 1 and 2 are read: propId is cast to ZK_ISP_IMAGE_PROPERTIES
                     // and value is passed as int32.
                     return ZkSetISPImageProcessing(std::move(camera),
                                                    static_cast<ZK_ISP_IMAGE_PROPERTIES>(arguments[1]), arguments[2]);
                   });
}

void ZelkorSDKPluginImpl::handleSetISPImageProcessingDefault(const MethodCall& call, MethodResultPtr result) {
  // Reads its handle with ListedHandleArgument, as the gain and exposure getters do; the other
  // methods here use HandleArgument, so callers must send whichever shape each helper accepts.
  ActOnCamera(ListedHandleArgument(call), std::move(result), "Failed to set ISP image processing default",
              BadArgument::kExceptionReply, ZkSetISPImageProcessingDefault);
}

void ZelkorSDKPluginImpl::handleGetCurrentGain(const MethodCall& call, MethodResultPtr result) {
  // The template type is the SDK's out-value type, so a uint8_t gain comes back as an integer from
  // 0 to 255.
  QueryCamera<uint8_t>(ListedHandleArgument(call), std::move(result), "Failed to get current gain",
                       BadArgument::kExceptionReply, ZkGetCurrentGain, IntegerValue);
}

void ZelkorSDKPluginImpl::handleGetCurrentExposure(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<uint32_t>(ListedHandleArgument(call), std::move(result), "Failed to get current exposure",
                        BadArgument::kExceptionReply, ZkGetCurrentExposure, IntegerValue);
}

void ZelkorSDKPluginImpl::handleGetMaxFPS(const MethodCall& call, MethodResultPtr result) {
  // Unlike the gain and exposure getters, this one reads its handle through HandleArgument.
  QueryCamera<uint8_t>(HandleArgument(call), std::move(result), "Failed to get max FPS", BadArgument::kExceptionReply,
                       ZkGetMaxFPS, IntegerValue);
}

void ZelkorSDKPluginImpl::handleSetMaxFPS(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerList(call, std::move(result), 2, "Arguments must be a list of 2 elements: [handleId, fps]",
                   "Failed to set max FPS", [](Camera camera, const std::vector<int32_t>& arguments) {
                     // The cast keeps the low 8 bits: fps 300 becomes 44, and -1 becomes 255.
                     return ZkSetMaxFPS(std::move(camera), static_cast<uint8_t>(arguments[1]));
                   });
}

void ZelkorSDKPluginImpl::handleGetThroughPut(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<uint16_t>(HandleArgument(call), std::move(result), "Failed to get throughput",
                        BadArgument::kExceptionReply, ZkGetThroughPut, IntegerValue);
}

void ZelkorSDKPluginImpl::handleSetThroughPut(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerList(call, std::move(result), 2, "Arguments must be a list of 2 elements: [handleId, throughput]",
                   "Failed to set throughput", [](Camera camera, const std::vector<int32_t>& arguments) {
                     // The cast keeps the low 16 bits: 70000 becomes 4464.
                     return ZkSetThroughPut(std::move(camera), static_cast<uint16_t>(arguments[1]));
                   });
}

void ZelkorSDKPluginImpl::handleResetUVC(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to reset UVC", BadArgument::kExceptionReply, ZkResetUVC);
}

void ZelkorSDKPluginImpl::handleGetTimestamp(const MethodCall& call, MethodResultPtr result) {
  // Seconds is passed as the converter, so the reply carries a double, not an integer.
  QueryCamera<float>(HandleArgument(call), std::move(result), "Failed to get timestamp", BadArgument::kExceptionReply,
                     ZkGetTimestamp, Seconds);
}

void ZelkorSDKPluginImpl::handleResetTimestamp(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to reset timestamp", BadArgument::kExceptionReply,
              ZkResetTimestamp);
}

void ZelkorSDKPluginImpl::handleGetFrameCount(const MethodCall& call, MethodResultPtr result) {
  // Read as uint8_t, so the counter it reports never exceeds 255.
  QueryCamera<uint8_t>(HandleArgument(call), std::move(result), "Failed to get frame count",
                       BadArgument::kExceptionReply, ZkGetFrameCount, IntegerValue);
}

void ZelkorSDKPluginImpl::handleResetFrameCount(const MethodCall& call, MethodResultPtr result) {
  // Paired with handleGetFrameCount above, and both address the camera through the same
  // HandleArgument form.
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to reset frame count", BadArgument::kExceptionReply,
              ZkResetFrameCount);
}

}  // namespace zelkorsdk
