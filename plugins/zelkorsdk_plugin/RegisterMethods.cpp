// Register, IMU and module-information methods.
#include "ChannelReplies.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableMap;
using flutter::EncodableValue;
using Camera = std::shared_ptr<ZkCamera>;

namespace {

EncodableValue IspuMap(const ZkImuIspu& data) {
  const auto entry = [](const char* key, float value) {
    return std::pair(EncodableValue(key), EncodableValue(static_cast<double>(value)));
  };
  return EncodableValue(EncodableMap{entry("x", data.x), entry("y", data.y), entry("z", data.z), entry("w", data.w),
                                     entry("yaw", data.yaw), entry("pitch", data.pitch), entry("roll", data.roll)});
}

}  // namespace

void ZelkorSDKPluginImpl::handleGetUSBFirmwareVersion(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get USB firmware version",
                           BadArgument::kExceptionReply, ZkGetUSBFirmwareVersion, TextValue);
}

void ZelkorSDKPluginImpl::handleGetKORAFirmwareVersion(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get KORA firmware version",
                           BadArgument::kExceptionReply, ZkGetKORAFirmwareVersion, TextValue);
}

void ZelkorSDKPluginImpl::handleGetSensorUniqueID(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get sensor unique ID",
                           BadArgument::kExceptionReply, ZkGetSensorUniqueID, TextValue);
}

void ZelkorSDKPluginImpl::handleCheckProduct(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to check product";
  WithCamera(HandleArgument(call), std::move(result), kFailure, BadArgument::kExceptionReply,
             [](Camera camera, MethodResult& reply) {
               std::string productName;
               std::string colorType;
               const int checked = ZkCheckProduct(std::move(camera), productName, colorType);
               EncodableMap product{{EncodableValue("product_name"), TextValue(productName)},
                                    {EncodableValue("color_type"), TextValue(colorType)}};
               ReplyQuery(reply, checked, kFailure, EncodableValue(std::move(product)));
             });
}

void ZelkorSDKPluginImpl::handleGotoFX3ProgramMode(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to goto FX3 program mode", BadArgument::kExceptionReply,
              ZkGotoUSBProgramMode);
}

void ZelkorSDKPluginImpl::handleEnableIMUMode(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerMap(call, std::move(result), {"handleId", "mode"}, "Failed to enable IMU mode",
                  [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkEnableIMUMode(std::move(camera), static_cast<ZK_IMU_MODE>(arguments[1]));
                  });
}

void ZelkorSDKPluginImpl::handleRebootIMUMode(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerMap(call, std::move(result), {"handleId", "mode"}, "Failed to reset IMU mode",
                  [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkRebootIMUMode(std::move(camera), static_cast<ZK_IMU_MODE>(arguments[1]));
                  });
}

void ZelkorSDKPluginImpl::handleGetISPUData(const MethodCall& call, MethodResultPtr result) {
  WithCamera([&] { return IntegerMap(call.arguments(), {"handleId"})[0]; }, std::move(result),
             "Failed to get ISPU data", BadArgument::kExceptionReply,
             [](Camera camera, MethodResult& reply) {
               ZkImuIspu data{};
               const int read = ZkGetISPUData(std::move(camera), data);
               if (read == 0) {
                 reply.Success(IspuMap(data));
               } else {
                 reply.Error("SDK_ERROR", "Failed to get ISPU data (code: " + std::to_string(read) + ")");
               }
             });
}

void ZelkorSDKPluginImpl::handleCleanSensorFW(const MethodCall& call, MethodResultPtr result) {
  WithCamera(HandleArgument(call), std::move(result), "Failed to clean sensor firmware", BadArgument::kExceptionReply,
             [](Camera, MethodResult& reply) { reply.Success(EncodableValue(0)); });
}

}  // namespace zelkorsdk
