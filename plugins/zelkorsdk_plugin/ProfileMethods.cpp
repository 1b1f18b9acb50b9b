// Camera profiles and OSP profiles.
#include "ChannelReplies.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using Camera = std::shared_ptr<ZkCamera>;

void ZelkorSDKPluginImpl::handleLoadProfileConfig(const MethodCall& call, MethodResultPtr result) {
  // Set by the argument lambda and read by the action lambda, so it holds the profile only after
  // the argument lambda has run.
  std::string profile;
  ActOnCamera(
      [&] {
        const flutter::EncodableList& list =
            ListArgument(call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, profile]");
        // Wrong element types make std::get throw bad_variant_access instead of yielding a handle.
        const int handleId = std::get<int32_t>(list[0]);
        profile = std::get<std::string>(list[1]);
        // The handle is returned for ActOnCamera's lookup, and the profile leaves through the
        // captured string.
        return handleId;
      },
      std::move(result), "Failed to load profile config", BadArgument::kExceptionReply,
      [&](Camera camera) { return ZkLoadProfileConfig(std::move(camera), profile); });
}

void ZelkorSDKPluginImpl::handleActivateProfileStreaming(const MethodCall& call, MethodResultPtr result) {
  // Takes its handle through HandleArgument and passes only the camera to the SDK.
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to activate profile streaming",
              BadArgument::kExceptionReply, ZkActivateProfileStreaming);
}

void ZelkorSDKPluginImpl::handleActivateProfileImageProcessing(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to activate profile image processing",
              BadArgument::kExceptionReply, ZkActivateProfileImageProcessing);
}

void ZelkorSDKPluginImpl::handleGetOSPProfileConfig(const MethodCall& call, MethodResultPtr result) {
  // The profile config comes back as text through TextValue.
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get OSP profile config",
                           BadArgument::kExceptionReply, ZkGetOSPProfileConfig, TextValue);
}

void ZelkorSDKPluginImpl::handleSetOSPProfileFlag(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerList(call, std::move(result), 2, "Arguments must be a list of 2 elements: [handleId, flag]",
                   "Failed to set OSP profile flag", [](Camera camera, const std::vector<int32_t>& arguments) {
                     // The flag is cast to ZK_OSP_PROFILE_FLAG from element 1, while element 0
                     // names the camera.
                     return ZkSetOSPProfileFlag(std::move(camera), static_cast<ZK_OSP_PROFILE_FLAG>(arguments[1]));
                   });
}

void ZelkorSDKPluginImpl::handleResetOSPProfileConfig(const MethodCall& call, MethodResultPtr result) {
  // Like the activate methods, only the camera is passed, because the reset needs no value.
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to reset OSP profile config",
              BadArgument::kExceptionReply, ZkResetOSPProfileConfig);
}

}  // namespace zelkorsdk
