// The reads that can hang inside a camera, each run as a time-limited call.
#include <optional>
#include <vector>

#include "CameraHandleManager.h"
#include "ChannelReplies.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableMap;
using flutter::EncodableValue;
using Camera = std::shared_ptr<ZkCamera>;

namespace {

struct PropertyArguments {
  int handleId;
  int propId;
};

// std::get<int32_t> throws std::bad_variant_access for an element of any other type, such as a
// 64-bit integer or a double. Inside TimeLimitedRead that throw is caught by Guarded.
PropertyArguments HandleAndProperty(const flutter::MethodCall<EncodableValue>& call) {
  const flutter::EncodableList& list =
      ListArgument(call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, propId]");
  return {std::get<int32_t>(list[0]), std::get<int32_t>(list[1])};
}

EncodableValue Int(int32_t value) { return EncodableValue(value); }

// Strings pass through ValidUtf8 because the standard channel codec encodes strings as UTF-8.
// Every other type is moved into the reply unchanged.
template <class T>
void ReplyValue(flutter::MethodResult<EncodableValue>& result, T value) {
  if constexpr (std::is_same_v<T, std::string>) {
    result.Success(EncodableValue(ValidUtf8(value)));
  } else {
    result.Success(EncodableValue(std::move(value)));
  }
}

// The details carry whatever the outcome holds; for RiskyFailure that is the SDK's integer result.
void ReplyFailure(flutter::MethodResult<EncodableValue>& result, const std::string& message, EncodableValue details) {
  result.Error(kSdkErrorCode, message, details);
}

// {"value", "flag"} of a UVC or ISP property; the SDK's numbers narrowed to channel integers.
template <class Property, class Number>
RiskyCallOutcome<EncodableMap> ReadProperty(int (*get)(Camera, Property, Number&, int&), const Camera& camera,
                                            int propId, const char* failureText) {
  // Both outputs start at zero. The SDK's Number is narrowed to int32_t for the reply, so values
  // outside that range do not survive.
  Number value = 0;
  int flag = 0;
  const int result = get(camera, static_cast<Property>(propId), value, flag);
  // A nonzero result builds no map; the code itself becomes the failure's details.
  if (result != 0) return RiskyFailure<EncodableMap>(failureText, result);
  return RiskySuccess(
      EncodableMap{{EncodableValue("value"), Int(static_cast<int32_t>(value))}, {EncodableValue("flag"), Int(flag)}});
}

// {"min", "max", "step", "default"} of a UVC or ISP property.
template <class Property, class Number>
RiskyCallOutcome<EncodableMap> ReadRange(int (*get)(Camera, Property, Number&, Number&, Number&, Number&),
                                         const Camera& camera, int propId, const char* failureText) {
  // All four outputs start at zero and are each narrowed to int32_t, in the same way as the single
  // property value.
  Number min = 0, max = 0, step = 0, defaultValue = 0;
  const int result = get(camera, static_cast<Property>(propId), min, max, step, defaultValue);
  if (result != 0) return RiskyFailure<EncodableMap>(failureText, result);
  return RiskySuccess(EncodableMap{{EncodableValue("min"), Int(static_cast<int32_t>(min))},
                                   {EncodableValue("max"), Int(static_cast<int32_t>(max))},
                                   {EncodableValue("step"), Int(static_cast<int32_t>(step))},
                                   {EncodableValue("default"), Int(static_cast<int32_t>(defaultValue))}});
}

// A header read into a zeroed record; a success without a record fails with 0.
template <class Header>
RiskyCallOutcome<EncodableMap> ReadHeader(int (*get)(Camera, std::unique_ptr<Header>&),
                                          EncodableMap (*toMap)(const Header&), const Camera& camera,
                                          const char* failureText) {
  // make_unique value-initializes the record. The getter receives the unique_ptr by reference and
  // may replace or reset it.
  auto header = std::make_unique<Header>();
  const int result = get(camera, header);
  // A zero result that leaves the pointer empty still fails, with 0 as the details.
  if (result != 0 || !header) return RiskyFailure<EncodableMap>(failureText, result);
  return RiskySuccess(toMap(*header));
}

}  // namespace

// The argument extraction and the camera lookup run here on the calling thread inside Guarded;
// only the work itself goes to the pool thread. The camera is captured by shared pointer, so the
// worker keeps it alive even if quarantine removes it from the manager.
template <class T>
void ZelkorSDKPluginImpl::TimeLimitedRead(MethodResultPtr result, const std::string& methodName,
                                          const std::string& failureText,
                                          const std::function<RiskyRequest<T>()>& extract) {
  std::optional<RiskyRequest<T>> request;
  Camera camera;
  // On a thrown argument error or an unknown handle a reply is already sent and request stays
  // empty.
  Guarded(*result, failureText, BadArgument::kExceptionReply, [&] {
    RiskyRequest<T> extracted = extract();
    camera = CameraHandleManager::getInstance().getCamera(extracted.handleId);
    if (!camera) {
      ReplyInvalidHandle(*result);
      return;
    }
    request = std::move(extracted);
  });
  // With no request, the reply was already given by Guarded or ReplyInvalidHandle, so nothing is
  // queued.
  if (!request) return;
  // The method name given here is what the timeout message and details report.
  RunRiskyNativeCall<T>(
      request->handleId, methodName, std::move(result),
      [camera = std::move(camera), work = std::move(request->work)] { return work(camera); }, ReplyValue<T>,
      ReplyFailure);
}

// Only a negative return is a failure, and it carries the number as details. For example, -2 fails
// with details -2, while 0 and positive values are replied as the version.
void ZelkorSDKPluginImpl::handleGetHeaderVersion(const MethodCall& call, MethodResultPtr result) {
  TimeLimitedRead<int>(std::move(result), "getHeaderVersion", "Failed to get header version", [&] {
    return RiskyRequest<int>{HandleArgument(call)(), [](const Camera& camera) {
                               const int version = ZkGetHeaderVersion(camera);
                               if (version < 0) return RiskyFailure<int>("Failed to get header version", version);
                               return RiskySuccess(version);
                             }};
  });
}

// The inner lambda captures only propId; the failure text is static, so it can be named without
// capture.
void ZelkorSDKPluginImpl::handleGetISPImageProcessing(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get ISP image processing";
  TimeLimitedRead<EncodableMap>(std::move(result), "getISPImageProcessing", kFailure, [&] {
    const PropertyArguments arguments = HandleAndProperty(call);
    return RiskyRequest<EncodableMap>{arguments.handleId, [propId = arguments.propId](const Camera& camera) {
                                        return ReadProperty(ZkGetISPImageProcessing, camera, propId, kFailure);
                                      }};
  });
}

// The range read replies four keys, each narrowed to int32_t.
void ZelkorSDKPluginImpl::handleGetISPImageProcessingRange(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get ISP image processing range";
  TimeLimitedRead<EncodableMap>(std::move(result), "getISPImageProcessingRange", kFailure, [&] {
    const PropertyArguments arguments = HandleAndProperty(call);
    return RiskyRequest<EncodableMap>{arguments.handleId, [propId = arguments.propId](const Camera& camera) {
                                        return ReadRange(ZkGetISPImageProcessingRange, camera, propId, kFailure);
                                      }};
  });
}

// This has the same shape as the ISP read, with the UVC getter and its own property enum taken
// from the function pointer's type.
void ZelkorSDKPluginImpl::handleGetUVCImageProcessing(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get UVC image processing";
  TimeLimitedRead<EncodableMap>(std::move(result), "getUVCImageProcessing", kFailure, [&] {
    const PropertyArguments arguments = HandleAndProperty(call);
    return RiskyRequest<EncodableMap>{arguments.handleId, [propId = arguments.propId](const Camera& camera) {
                                        return ReadProperty(ZkGetUVCImageProcessing, camera, propId, kFailure);
                                      }};
  });
}

// The UVC counterpart of the range read, with the same key set.
void ZelkorSDKPluginImpl::handleGetUVCImageProcessingRange(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get UVC image processing range";
  TimeLimitedRead<EncodableMap>(std::move(result), "getUVCImageProcessingRange", kFailure, [&] {
    const PropertyArguments arguments = HandleAndProperty(call);
    return RiskyRequest<EncodableMap>{arguments.handleId, [propId = arguments.propId](const Camera& camera) {
                                        return ReadRange(ZkGetUVCImageProcessingRange, camera, propId, kFailure);
                                      }};
  });
}

// The record is read into a fresh zeroed header and converted by ZkHeaderV2ToEncodableMap.
void ZelkorSDKPluginImpl::handleGetBootdataHeaderV2(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get BootdataHeaderV2";
  TimeLimitedRead<EncodableMap>(std::move(result), "getBootdataHeaderV2", kFailure, [&] {
    return RiskyRequest<EncodableMap>{HandleArgument(call)(), [](const Camera& camera) {
                                        return ReadHeader(ZkGetBootdataHeaderV2, ZkHeaderV2ToEncodableMap, camera,
                                                          kFailure);
                                      }};
  });
}

// This has the same flow as V2, with the V3 getter and converter.
void ZelkorSDKPluginImpl::handleGetBootdataHeaderV3(const MethodCall& call, MethodResultPtr result) {
  static constexpr char kFailure[] = "Failed to get BootdataHeaderV3";
  TimeLimitedRead<EncodableMap>(std::move(result), "getBootdataHeaderV3", kFailure, [&] {
    return RiskyRequest<EncodableMap>{HandleArgument(call)(), [](const Camera& camera) {
                                        return ReadHeader(ZkGetBootdataHeaderV3, ZkHeaderV3ToEncodableMap, camera,
                                                          kFailure);
                                      }};
  });
}

// The type starts as ZK_MCU_TYPE_REV_A so it is defined before the call. RiskyOutcome replies it
// only on a zero code.
void ZelkorSDKPluginImpl::handleCheckMcuType(const MethodCall& call, MethodResultPtr result) {
  TimeLimitedRead<int>(std::move(result), "checkMcuType", "Failed to check MCU type", [&] {
    return RiskyRequest<int>{HandleArgument(call)(), [](const Camera& camera) {
                               ZK_MCU_TYPE type = ZK_MCU_TYPE_REV_A;
                               const int read = ZkGetMCUType(camera, type);
                               return RiskyOutcome(read, "Failed to check MCU type", static_cast<int>(type));
                             }};
  });
}

// The flag is value-initialized; its integer form is replied only on a zero code.
void ZelkorSDKPluginImpl::handleGetOSPProfileFlag(const MethodCall& call, MethodResultPtr result) {
  TimeLimitedRead<int>(std::move(result), "getOSPProfileFlag", "Failed to get OSP profile flag", [&] {
    return RiskyRequest<int>{HandleArgument(call)(), [](const Camera& camera) {
                               ZK_OSP_PROFILE_FLAG flag{};
                               const int read = ZkGetOSPProfileFlag(camera, flag);
                               return RiskyOutcome(read, "Failed to get OSP profile flag", static_cast<int>(flag));
                             }};
  });
}

// The version string goes through ValidUtf8 in ReplyValue before it is sent.
void ZelkorSDKPluginImpl::handleGetSensorFirmwareVersion(const MethodCall& call, MethodResultPtr result) {
  TimeLimitedRead<std::string>(
      std::move(result), "getSensorFirmwareVersion", "Failed to get sensor firmware version", [&] {
        return RiskyRequest<std::string>{HandleArgument(call)(), [](const Camera& camera) {
                                           std::string version;
                                           const int read = ZkGetSensorFirmwareVersion(camera, version);
                                           return RiskyOutcome(read, "Failed to get sensor firmware version",
                                                               std::move(version));
                                         }};
      });
}

// Never fails: an SDK failure is the reply's "result".
void ZelkorSDKPluginImpl::handleGenericI2CRead(const MethodCall& call, MethodResultPtr result) {
  // The arguments are copied into the work because it runs later on a pool thread, after this
  // lambda has returned. The buffer has dataLen zero bytes, and a length of 0 passes nullptr.
  TimeLimitedRead<EncodableMap>(std::move(result), "genericI2CRead", "Failed to perform generic I2C read", [&] {
    const I2cArguments arguments = LenientI2cArguments(MapArgument(call.arguments()));
    return RiskyRequest<EncodableMap>{arguments.handleId, [arguments](const Camera& camera) {
                                        std::vector<uint8_t> data(arguments.dataLen);
                                        const int read = ZkGenericI2CRead(camera, arguments.slvAddr, arguments.regLen,
                                                                          arguments.regAddr, arguments.dataLen,
                                                                          data.empty() ? nullptr : data.data());
                                        return RiskySuccess(ReadResult(read, EncodableValue(std::move(data))));
                                      }};
  });
}

// Never fails: an SDK failure is the reply's "result".
void ZelkorSDKPluginImpl::handleAP1302I2CRead(const MethodCall& call, MethodResultPtr result) {
  // The register address is narrowed when it is captured. For example, 0x10010 is read as 0x0010.
  // The read value is replied with the code through ReadResult whatever the code is.
  TimeLimitedRead<EncodableMap>(std::move(result), "ap1302I2CRead", "Failed to perform AP1302 I2C read", [&] {
    const std::vector<int32_t> arguments = IntegerMap(call.arguments(), {"handleId", "regAddr"});
    return RiskyRequest<EncodableMap>{arguments[0], [reg = static_cast<uint16_t>(arguments[1])](const Camera& camera) {
                                        uint16_t value = 0;
                                        const int read = ZkAP1302I2CRead(camera, reg, value);
                                        return RiskySuccess(ReadResult(read, IntegerValue(value)));
                                      }};
  });
}

}  // namespace zelkorsdk
