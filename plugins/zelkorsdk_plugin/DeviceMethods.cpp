// Device, stream and log methods of the "zelkorsdk" channel.
#include <iostream>
#include <vector>

#include <VersionHelpers.h>

#include "CameraHandleManager.h"
#include "ChannelReplies.h"
#include "Utf8Text.h"
#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

// Both handleHelloZelkorSDK and handleGetZelkorSDKVersion reply with this constant; neither asks
// the SDK for a version.
constexpr char kPluginVersion[] = "26.7.1";

// A value outside the three listed cases falls through the switch to "UNKNOWN".
EncodableValue InterfaceTypeText(const ZK_CAMERA_INTERFACE_TYPE& type) {
  switch (type) {
    case ZK_CAMERA_INTERFACE_TYPE_USB: return EncodableValue("USB");
    case ZK_CAMERA_INTERFACE_TYPE_MIPI_CSI2: return EncodableValue("MIPI_CSI2");
    case ZK_CAMERA_INTERFACE_TYPE_ETHERNET: return EncodableValue("ETHERNET");
  }
  return EncodableValue("UNKNOWN");
}

// "index" is the position in this list, which handleSetFormat takes back as its position argument
// after reading the list again; the third format gets index 2. The other fields are cast to 32-bit
// integers.
EncodableValue FormatMaps(const std::vector<ZkFormat>& formats) {
  EncodableList maps;
  for (size_t i = 0; i < formats.size(); ++i) {
    const ZkFormat& format = formats[i];
    maps.emplace_back(EncodableMap{
        {EncodableValue("index"), EncodableValue(static_cast<int32_t>(i))},
        {EncodableValue("mediatypeIdx"), EncodableValue(static_cast<int32_t>(format.mediatypeIdx))},
        {EncodableValue("width"), EncodableValue(static_cast<int32_t>(format.width))},
        {EncodableValue("height"), EncodableValue(static_cast<int32_t>(format.height))},
        {EncodableValue("framerate"), EncodableValue(static_cast<int32_t>(format.framerate))},
        {EncodableValue("format"), EncodableValue(static_cast<int32_t>(format.format))},
    });
  }
  return EncodableValue(std::move(maps));
}

}  // namespace

// Checks from newest down, so the first match wins; a system older than 6.1 matches none, and the
// reply is "Windows " with nothing after it.
void ZelkorSDKPluginImpl::handleGetPlatformVersion(MethodResultPtr result) {
  std::string version = "Windows ";
  if (IsWindowsVersionOrGreater(10, 0, 0)) {
    version += "10+";
  } else if (IsWindowsVersionOrGreater(6, 2, 0)) {
    version += "8";
  } else if (IsWindowsVersionOrGreater(6, 1, 0)) {
    version += "7";
  }
  result->Success(EncodableValue(version));
}

void ZelkorSDKPluginImpl::handleHelloZelkorSDK(MethodResultPtr result) {
  // The success text is sent only after HelloZelkorSDK returns.
  Guarded(*result, "Failed to call HelloZelkorSDK", BadArgument::kExceptionReply, [&] {
    HelloZelkorSDK();
    result->Success(EncodableValue(std::string("Hello ZelkorSDK called, version: ") + kPluginVersion));
  });
}

void ZelkorSDKPluginImpl::handleGetZelkorSDKVersion(MethodResultPtr result) {
  Guarded(*result, "Failed to get ZelkorSDK version", BadArgument::kExceptionReply,
          [&] { result->Success(EncodableValue(kPluginVersion)); });
}

void ZelkorSDKPluginImpl::handleSetLogLevel(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to set log level", BadArgument::kInvalidArgument, [&] {
    // The integer is cast to ZK_LOG_LEVEL as it is, and the reply is 0 whatever level was given.
    const int level = extractArgument<int>(call.arguments(), "Log level must be an integer");
    ZkSetLogLevel(static_cast<ZK_LOG_LEVEL>(level));
    result->Success(EncodableValue(0));
  });
}

void ZelkorSDKPluginImpl::handleSetLogFile(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to set log file", BadArgument::kInvalidArgument, [&] {
    const auto folder = extractArgument<std::string>(call.arguments(), "Folder path must be a string");
    // The SDK's result is the success value, whether or not it is 0.
    result->Success(EncodableValue(ZkSetLogFile(folder)));
  });
}

void ZelkorSDKPluginImpl::handleDiscoverCameraDevices(MethodResultPtr result) {
  // Handles its own errors instead of using Guarded: a negative count replies DISCOVERY_ERROR with
  // that count as details, and an exception is printed to standard output and replied as
  // DISCOVERY_EXCEPTION with its text.
  try {
    std::vector<std::string> names;
    const int found = ZkDiscoverCameraDevices(names);
    if (found < 0) {
      result->Error("DISCOVERY_ERROR", "Failed to discover camera devices", EncodableValue(found));
      return;
    }
    // On success the reply is the list of names; the count itself is not sent.
    EncodableList list;
    for (const std::string& name : names) list.push_back(TextValue(name));
    result->Success(EncodableValue(std::move(list)));
  } catch (const std::exception& error) {
    std::cout << "Exception: " << error.what() << std::endl;
    result->Error("DISCOVERY_EXCEPTION", "Exception in discovery handler", ExceptionText(error));
  }
}

void ZelkorSDKPluginImpl::handleInitializeCameraDevice(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to initialize camera device", BadArgument::kInvalidArgument, [&] {
    const int index = extractArgument<int>(call.arguments(), "Device index must be an integer");
    std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
    // The reply is the registry's new handle id, not the device index; a null camera gets an error
    // with no details and is never registered.
    if (!camera) {
      result->Error(kSdkErrorCode, "Failed to create camera device");
      return;
    }
    result->Success(EncodableValue(CameraHandleManager::getInstance().addCamera(std::move(camera))));
  });
}

void ZelkorSDKPluginImpl::handleCloseCamera(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to close camera", BadArgument::kInvalidArgument,
              ZkClose);
}

void ZelkorSDKPluginImpl::handleIsZelkorCamera(const MethodCall& call, MethodResultPtr result) {
  ActOnCamera(HandleArgument(call), std::move(result), "Failed to check if camera is ZelkorCamera",
              BadArgument::kInvalidArgument, ZkIsZelkorCamera);
}

void ZelkorSDKPluginImpl::handleGetDeviceName(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get device name",
                           BadArgument::kInvalidArgument, ZkGetDeviceName, TextValue);
}

void ZelkorSDKPluginImpl::handleGetDeviceInterfaceType(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<ZK_CAMERA_INTERFACE_TYPE>(HandleArgument(call), std::move(result), "Failed to get device interface type",
                                        BadArgument::kInvalidArgument, ZkGetDeviceInterfaceType, InterfaceTypeText);
}

void ZelkorSDKPluginImpl::handleReleaseCameraHandle(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to release camera handle", BadArgument::kInvalidArgument, [&] {
    const int handleId = extractArgument<int>(call.arguments(), kHandleIdText);
    // Only the registry's reference is dropped, and ClearRiskyCallState runs only for an id that
    // was registered; an unknown id is a success with -1, not an error.
    const bool removed = CameraHandleManager::getInstance().removeCamera(handleId);
    if (removed) ClearRiskyCallState(handleId);
    result->Success(EncodableValue(removed ? 0 : -1));
  });
}

void ZelkorSDKPluginImpl::handleGetFormatList(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::vector<ZkFormat>>(HandleArgument(call), std::move(result), "Failed to get format list",
                                     BadArgument::kExceptionReply, ZkGetFormatList, FormatMaps);
}

void ZelkorSDKPluginImpl::handleSetFormat(const MethodCall& call, MethodResultPtr result) {
  const std::string failureText = "Failed to set format";
  Guarded(*result, failureText, BadArgument::kExceptionReply, [&] {
    // The second element is read as a 32-bit position into the format list, so a map there throws
    // std::bad_variant_access.
    const EncodableList& arguments =
        ListArgument(call.arguments(), 2, "Arguments must be a list of 2 elements: [handleId, formatMap]");
    const int handleId = std::get<int32_t>(arguments[0]);
    const int position = std::get<int32_t>(arguments[1]);
    std::shared_ptr<ZkCamera> camera = CameraHandleManager::getInstance().getCamera(handleId);
    if (!camera) {
      ReplyInvalidHandle(*result);
      return;
    }
    // The list is read again on each call, so the position refers to the camera's list at this
    // moment; with 5 formats, position 5 gets "Format index out of range" as details.
    std::vector<ZkFormat> formats;
    const int listed = ZkGetFormatList(camera, formats);
    if (listed != 0) {
      result->Error(kSdkErrorCode, "Failed to get format list", EncodableValue(listed));
    } else if (position < 0 || static_cast<size_t>(position) >= formats.size()) {
      result->Error(kSdkErrorCode, failureText, EncodableValue("Format index out of range"));
    } else {
      // The result of ZkSetFormat is the success value, even when it is nonzero.
      ReplyAction(*result, ZkSetFormat(std::move(camera), formats[position]));
    }
  });
}

void ZelkorSDKPluginImpl::handleGetHardwareID(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get hardware ID",
                           BadArgument::kExceptionReply, ZkGetHardwareID, TextValue);
}

void ZelkorSDKPluginImpl::handleGetUSBDeviceSpeed(const MethodCall& call, MethodResultPtr result) {
  // IntegerValue casts the enumeration to int32_t, so the reply is the raw enum number.
  QueryCamera<ZK_USB_DEVICE_SPEED>(HandleArgument(call), std::move(result), "Failed to get USB device speed",
                                   BadArgument::kExceptionReply, ZkGetUSBDeviceSpeed, IntegerValue);
}

void ZelkorSDKPluginImpl::handleGetDevicePath(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<std::string>(HandleArgument(call), std::move(result), "Failed to get device path",
                           BadArgument::kExceptionReply, ZkGetDevicePath, TextValue);
}

void ZelkorSDKPluginImpl::handleStartStreaming(const MethodCall& call, MethodResultPtr result) {
  WithCamera(HandleArgument(call), std::move(result), "Failed to start streaming", BadArgument::kExceptionReply,
             [](std::shared_ptr<ZkCamera> camera, MethodResult& reply) {
               // Unlike stopping, a nonzero start result is an error that carries that result; 0
               // replies success 0.
               ReplyQuery(reply, ZkStartStreaming(std::move(camera)), "Failed to start streaming", EncodableValue(0));
             });
}

void ZelkorSDKPluginImpl::handleStopStreaming(const MethodCall& call, MethodResultPtr result) {
  Guarded(*result, "Failed to stop streaming", BadArgument::kExceptionReply, [&] {
    const int handleId = extractArgument<int>(call.arguments(), kHandleIdText);
    std::shared_ptr<ZkCamera> camera = CameraHandleManager::getInstance().getCamera(handleId);
    // A released or unknown handle is not an error here: it is logged and replied as success 0, so
    // stopping after release does not fail.
    if (!camera) {
      std::cout << "[ZelkorSDKPlugin] stopStreaming ignored for released handle ID: " << handleId << std::endl;
      result->Success(EncodableValue(0));
      return;
    }
    // A nonzero stop result still comes back as a success value.
    ReplyAction(*result, ZkStopStreaming(std::move(camera)));
  });
}

void ZelkorSDKPluginImpl::handleGetDeviceProductType(const MethodCall& call, MethodResultPtr result) {
  QueryCamera<ZK_CAMERA_PRODUCT_TYPE>(HandleArgument(call), std::move(result), "Failed to get device product type",
                                      BadArgument::kExceptionReply, ZkGetDeviceProductType, IntegerValue);
}

}  // namespace zelkorsdk
