// Register, IMU and module-information methods.
#include <stdexcept>
#include <variant>
#include <vector>

#include "CameraHandleManager.h"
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

// The failure text is a static local so that the capture-less lambda below can name it without
// capturing anything.
void ZelkorSDKPluginImpl::handleCheckProduct(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to check product";
  WithCamera(HandleArgument(call), std::move(result), kFailure, BadArgument::kExceptionReply,
             [](Camera camera, MethodResult& reply) {
               // Both strings start empty and are filled by ZkCheckProduct through its reference
               // parameters.
               std::string productName;
               std::string colorType;
               const int checked = ZkCheckProduct(std::move(camera), productName, colorType);
               // The map is built before the code is examined. ReplyQuery receives the code, so it
               // decides what is sent when the check returns nonzero.
               EncodableMap product{{EncodableValue("product_name"), TextValue(productName)},
                                    {EncodableValue("color_type"), TextValue(colorType)}};
               ReplyQuery(reply, checked, kFailure, EncodableValue(std::move(product)));
             });
}

void ZelkorSDKPluginImpl::handleGotoFX3ProgramMode(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to goto FX3 program mode", BadArgument::kExceptionReply,
              ZkGotoUSBProgramMode);
}

// The lambda reads the mode at index 1, which is the position of "mode" in the key list; index 0
// is the handle. The integer is cast straight to ZK_IMU_MODE.
void ZelkorSDKPluginImpl::handleEnableIMUMode(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerMap(call, std::move(result), {"handleId", "mode"}, "Failed to enable IMU mode",
                  [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkEnableIMUMode(std::move(camera), static_cast<ZK_IMU_MODE>(arguments[1]));
                  });
}

// This is the same argument shape as enabling. Only the SDK call and the failure text differ.
void ZelkorSDKPluginImpl::handleRebootIMUMode(const MethodCall& call, MethodResultPtr result) {
  ActOnIntegerMap(call, std::move(result), {"handleId", "mode"}, "Failed to reset IMU mode",
                  [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkRebootIMUMode(std::move(camera), static_cast<ZK_IMU_MODE>(arguments[1]));
                  });
}

// The handle is read through IntegerMap with the single key "handleId" rather than through
// HandleArgument, so the arguments must come as a map.
void ZelkorSDKPluginImpl::handleGetISPUData(const MethodCall& call, MethodResultPtr result) {
  WithCamera([&] { return IntegerMap(call.arguments(), {"handleId"})[0]; }, std::move(result),
             "Failed to get ISPU data", BadArgument::kExceptionReply,
             [](Camera camera, MethodResult& reply) {
               ZkImuIspu data{};
               const int read = ZkGetISPUData(std::move(camera), data);
               // Only a zero code replies with the seven-key map. A code of -3, for example,
               // becomes the "SDK_ERROR" reply "Failed to get ISPU data (code: -3)".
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

// Everything runs inside Guarded, so the std::invalid_argument thrown below, and any throw from
// the argument readers, becomes a reply of the kExceptionReply kind.
void ZelkorSDKPluginImpl::handleGenericI2CWrite(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to perform generic I2C write", BadArgument::kExceptionReply, [&] {
    const EncodableMap& map = MapArgument(call.arguments());
    const I2cArguments arguments = LenientI2cArguments(map);
    // std::get_if yields null for any value that is not an EncodableList, so a missing or non-list
    // "data" fails here.
    const auto* list = std::get_if<flutter::EncodableList>(&MapValue(map, "data"));
    if (list == nullptr) throw std::invalid_argument("Data must be a list");
    std::vector<uint8_t> bytes;
    bytes.reserve(list->size());
    // Each element is read leniently and then truncated to a byte. For example, 300 becomes 44 and
    // -1 becomes 255.
    for (const EncodableValue& element : *list) bytes.push_back(static_cast<uint8_t>(LenientInteger(element)));
    // The length check comes before the camera lookup, so a mismatch is reported even for an
    // unknown handle. For example, data [1, 2] with dataLen 3 fails here.
    if (bytes.size() != arguments.dataLen) {
      result->Error("INVALID_ARGUMENT", "Data length does not match dataLen argument");
      return;
    }
    Camera camera = CameraHandleManager::getInstance().getCamera(arguments.handleId);
    if (!camera) {
      ReplyInvalidHandle(*result);
      return;
    }
    // An empty list passes an explicit nullptr rather than whatever data() returns for an empty
    // vector.
    ReplyAction(*result, ZkGenericI2CWrite(std::move(camera), arguments.slvAddr, arguments.regLen, arguments.regAddr,
                                           arguments.dataLen, bytes.empty() ? nullptr : bytes.data()));
  });
}

// Always a success: a failed read shows only in "result".
void ZelkorSDKPluginImpl::handleSensorRegisterRead(const MethodCall& call, MethodResultPtr result) {
  // Declared outside both lambdas: the handle lambda stores all three integers and the reply
  // lambda reads sid and addr at indices 1 and 2, so this relies on the handle being read before
  // the reply lambda runs.
  std::vector<int32_t> arguments;
  WithCamera(
      [&] {
        arguments = IntegerMap(call.arguments(), {"handleId", "sid", "addr"});
        return arguments[0];
      },
      std::move(result), "Failed to perform sensor register read", BadArgument::kExceptionReply,
      [&](Camera camera, MethodResult& reply) {
        uint16_t value = 0;
        // Both integers are narrowed to 16 bits. For example, addr 0x12345 is sent as 0x2345.
        const int read = ZkAP1302SensorRegisterRead(std::move(camera), static_cast<uint16_t>(arguments[1]),
                                                    static_cast<uint16_t>(arguments[2]), value);
        reply.Success(EncodableValue(ReadResult(read, IntegerValue(value))));
      });
}

void ZelkorSDKPluginImpl::handleSensorRegisterWrite(const MethodCall& call, MethodResultPtr result) {
  // The sid, addr and data values are each truncated to uint16_t in the key order of the list.
  ActOnIntegerMap(call, std::move(result), {"handleId", "sid", "addr", "data"},
                  "Failed to perform sensor register write", [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkAP1302SensorRegisterWrite(std::move(camera), static_cast<uint16_t>(arguments[1]),
                                                       static_cast<uint16_t>(arguments[2]),
                                                       static_cast<uint16_t>(arguments[3]));
                  });
}

void ZelkorSDKPluginImpl::handleAP1302I2CWrite(const MethodCall& call, MethodResultPtr result) {
  // The register address and the value are narrowed to 16 bits. Index 1 is "regAddr" and index 2
  // is "data", following the key list.
  ActOnIntegerMap(call, std::move(result), {"handleId", "regAddr", "data"}, "Failed to perform AP1302 I2C write",
                  [](Camera camera, const std::vector<int32_t>& arguments) {
                    return ZkAP1302I2CWrite(std::move(camera), static_cast<uint16_t>(arguments[1]),
                                            static_cast<uint16_t>(arguments[2]));
                  });
}

}  // namespace zelkorsdk
