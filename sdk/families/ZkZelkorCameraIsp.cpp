// The ISP control layer of the module cameras: property dispatch to the slots, scaling, ranges and defaults.
#include <array>
#include <variant>

#include "ExposureRangeFile.h"
#include "ISPRange.h"
#include "ZkZelkorCamera.h"
#include "core/ConfigFile.h"
#include "core/Logger.h"
#include "eHDRProductList.h"

namespace {

// These are the slots of properties whose exported integer is the property value itself.
// SetISPImageProcessing passes the caller's int straight through, and the getter writes straight
// into it.
struct IntegerSlots {
  int (ZkZelkorCamera::*get)(int&, int&);
  int (ZkZelkorCamera::*set)(int);
};

// These are the slots of properties held as doubles. The getter's double is converted with the
// range row's scale, and the setter receives the value divided by that scale; for example, a scale
// of 100 turns 150 into SetX(1.5).
struct FloatingSlots {
  int (ZkZelkorCamera::*get)(double&, int&);
  int (ZkZelkorCamera::*set)(double);
};

using Z = ZkZelkorCamera;

// The getter and setter slots of each property, indexed by ZK_ISP_IMAGE_PROPERTIES.
const std::array<std::variant<IntegerSlots, FloatingSlots>, kISPPropertyCount> kSlots = {
    FloatingSlots{&Z::GetBrightness, &Z::SetBrightness},
    FloatingSlots{&Z::GetContrast, &Z::SetContrast},
    FloatingSlots{&Z::GetSaturation, &Z::SetSaturation},
    IntegerSlots{&Z::GetWhiteBalanceMode, &Z::SetWhiteBalanceMode},
    IntegerSlots{&Z::GetWhiteBalanceTemperature, &Z::SetWhiteBalanceTemperature},
    IntegerSlots{&Z::GetExposureMode, &Z::SetExposureMode},
    IntegerSlots{&Z::GetExposure, &Z::SetExposure},
    IntegerSlots{&Z::GetExposureMinimum, &Z::SetExposureMinimum},
    IntegerSlots{&Z::GetExposureMaximum, &Z::SetExposureMaximum},
    IntegerSlots{&Z::GetGain, &Z::SetGain},
    FloatingSlots{&Z::GetGamma, &Z::SetGamma},
    FloatingSlots{&Z::GetSharpness, &Z::SetSharpness},
    FloatingSlots{&Z::GetBacklightCompensation, &Z::SetBacklightCompensation},
    IntegerSlots{&Z::GetSpecialEffects, &Z::SetSpecialEffects},
    FloatingSlots{&Z::GetDenoise, &Z::SetDenoise},
    IntegerSlots{&Z::GetFlip, &Z::SetFlip},
    FloatingSlots{&Z::GetPan, &Z::SetPan},
    FloatingSlots{&Z::GetTilt, &Z::SetTilt},
    FloatingSlots{&Z::GetDigitalZoom, &Z::SetDigitalZoom},
    IntegerSlots{&Z::GetFlickMode, &Z::SetFlickMode},
    IntegerSlots{&Z::GetJPEGQuality, &Z::SetJPEGQuality},
    IntegerSlots{&Z::GetTriggerMode, &Z::SetTriggerMode},
    IntegerSlots{&Z::GeteHDRMode, &Z::SeteHDRMode},
    IntegerSlots{&Z::GeteHDRMinimum, &Z::SeteHDRMinimum},
    IntegerSlots{&Z::GeteHDRMaximum, &Z::SeteHDRMaximum},
    IntegerSlots{&Z::GeteHDRRatioMin, &Z::SeteHDRRatioMin},
    IntegerSlots{&Z::GeteHDRRatioMax, &Z::SeteHDRRatioMax},
    FloatingSlots{&Z::GeteHDRAtmWeight, &Z::SeteHDRAtmWeight},
    FloatingSlots{&Z::GeteHDRAtmMax, &Z::SeteHDRAtmMax},
};

// These are the function names the logger prints as the location of each message from the four
// public ISP operations.
constexpr const char* kGet = "ZkZelkorCamera::GetISPImageProcessing";
constexpr const char* kRange = "ZkZelkorCamera::GetISPImageProcessingRange";
constexpr const char* kSet = "ZkZelkorCamera::SetISPImageProcessing";
constexpr const char* kDefault = "ZkZelkorCamera::SetISPImageProcessingDefault";

// These codes are compared with the second byte of the format register only; any other code is
// named "Unknown".
constexpr uint8_t kFormatUYVY = 0x50;
constexpr uint8_t kFormatMJPG = 0x01;

// Only two codes have names, and every other code maps to "Unknown".
std::string FormatName(uint8_t code) {
  if (code == kFormatUYVY) return "UYVY";
  return code == kFormatMJPG ? "MJPG" : "Unknown";
}

// This relies on the seven eHDR enumerators running contiguously from EHDR_MODE to EHDR_ATM_MAX,
// which is the order of the last seven rows of kSlots.
bool IseHDRProperty(ZK_ISP_IMAGE_PROPERTIES property) {
  return property >= ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE && property <= ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX;
}

// Whether the defaults leave `property` alone on this camera.
bool SkipsDefault(ZK_ISP_IMAGE_PROPERTIES property, bool usb, bool eHDR) {
  // JPEG quality is defaulted only on USB and trigger mode only off USB. For example, a USB camera
  // without eHDR skips TRIGGER_MODE and all seven eHDR properties.
  if (property == ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY) return !usb;
  if (property == ZK_ISP_IMAGE_PROPERTIES_TRIGGER_MODE) return usb;
  return IseHDRProperty(property) && !eHDR;
}

}  // namespace

// Reads three 2-byte registers at the family's address with 2-byte register addresses, stopping
// with -1 at the first failure and leaving all outputs untouched. Width and height are big-endian,
// so bytes 0x07,0x80 give 1920. The format is taken from the second byte alone.
int ZkZelkorCamera::GetCurrentSensorFormat(int& width, int& height, std::string& format) {
  const uint8_t address = GetSensorI2CAddress();
  const std::array<uint16_t, 3> registers = {GetSensorWidthRegister(), GetSensorHeightRegister(),
                                             GetSensorFormatRegister()};
  std::array<std::array<uint8_t, 2>, 3> values = {};
  for (std::size_t i = 0; i < registers.size(); ++i) {
    if (GenericI2CRead(address, 2, registers[i], 2, values[i].data()) != 0) return -1;
  }
  width = values[0][0] * 256 + values[0][1];
  height = values[1][0] * 256 + values[1][1];
  format = FormatName(values[2][1]);
  return 0;
}

// Returns -1 when no "ZkExposure" configuration file is found among the candidates. Otherwise
// ReadExposureRange parses it and can query the live sensor format through the lambda. Note the
// output order: maximum first, then minimum.
int ZkZelkorCamera::GetISPExposureRange(std::string deviceName, int& max, int& min) {
  const std::string path = FindConfigFile(GetConfigFileCandidates("ZkExposure"));
  if (path.empty()) return -1;
  const SensorFormatReader readFormat = [this](int& width, int& height, std::string& format) {
    return GetCurrentSensorFormat(width, height, format);
  };
  return ReadExposureRange(path, deviceName, readFormat, max, min);
}

// A property without a range row is logged and refused before kSlots is indexed. A Flip read first
// settles the initial flip and ignores whether that worked. The exported value is written even
// when the slot fails, and the trace line logs every call, failures included.
int ZkZelkorCamera::GetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES property, int& value, int& autoFlag) {
  const ISPRange* row = FindISPRange(property);
  if (row == nullptr) {
    LogErrorAt(kGet, "GetISPImageProcessing failed: PropID: {}", static_cast<int>(property));
    return -1;
  }
  if (property == ZK_ISP_IMAGE_PROPERTIES_FLIP) SettleInitialFlip();
  int result = 0;
  if (const auto* slots = std::get_if<IntegerSlots>(&kSlots[property])) {
    result = (this->*slots->get)(value, autoFlag);
  } else {
    double propertyValue = 0;
    result = (this->*std::get<FloatingSlots>(kSlots[property]).get)(propertyValue, autoFlag);
    value = ToExportedISPValue(propertyValue, row->scale);
  }
  LogTraceAt(kGet, "GetISPImageProcessing: ret: {}, PropID: {}, Value: {}", result, static_cast<int>(property), value);
  return result;
}

// All four outputs are scaled from the range row. For the exposure minimum and maximum, the
// default is replaced by the configuration file's value when that file reads successfully;
// otherwise the table default stays silently. Once a row exists, the result is always 0.
int ZkZelkorCamera::GetISPImageProcessingRange(ZK_ISP_IMAGE_PROPERTIES property, int& min, int& max, int& step,
                                               int& defaultValue) {
  const ISPRange* row = FindISPRange(property);
  if (row == nullptr) {
    LogErrorAt(kRange, "GetISPImageProcessingRange failed: PropID: {}", static_cast<int>(property));
    return -1;
  }
  min = ScaleISPRangeValue(*row, row->min);
  max = ScaleISPRangeValue(*row, row->max);
  step = ScaleISPRangeValue(*row, row->step);
  defaultValue = ScaleISPRangeValue(*row, row->defaultValue);
  if (property == ZK_ISP_IMAGE_PROPERTIES_FLIP) {
    SettleInitialFlip();
    initialFlip.Default(defaultValue);  // the table's while the module's flip is not known
  }
  if (property == ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM || property == ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM) {
    int fileMax = 0;
    int fileMin = 0;
    if (GetISPExposureRange(DeviceInfo().deviceName, fileMax, fileMin) == 0) {
      defaultValue = property == ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM ? fileMin : fileMax;
    }
  }
  return 0;
}

// Unknown properties are logged and refused. Integer properties are set unscaled, and floating
// ones receive value divided by the row's scale, so with a scale of 10 a value of 25 sets 2.5.
// Failures of the slot itself produce no message here.
int ZkZelkorCamera::SetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES property, int value) {
  const ISPRange* row = FindISPRange(property);
  if (row == nullptr) {
    LogErrorAt(kSet, "SetISPImageProcessing failed: PropID: {}", static_cast<int>(property));
    return -1;
  }
  // A flip set before the module's own is known would take that one's place as the default.
  if (property == ZK_ISP_IMAGE_PROPERTIES_FLIP && !SettleInitialFlip()) return -1;
  if (const auto* slots = std::get_if<IntegerSlots>(&kSlots[property])) return (this->*slots->set)(value);
  return (this->*std::get<FloatingSlots>(kSlots[property]).set)(static_cast<double>(value) / row->scale);
}

// The Flip default is the range's default, which is the flip read at open; while that is not known, the module's flip
// stays.
int ZkZelkorCamera::SetISPImageProcessingDefault() {
  // USB and eHDR support are decided once, before the loop, in the order ISPDefaultOrder gives.
  // The range call's result is ignored: for a property without a row, `value` stays 0, and the set
  // that follows fails and is logged. No failure stops the loop, and the result is always 0.
  LogTraceAt(kDefault, "SetISPImageProcessingDefault");
  const bool usb = DeviceInfo().interfaceType == ZK_CAMERA_INTERFACE_TYPE_USB;
  const bool eHDR = IseHDRSupported();
  for (const ZK_ISP_IMAGE_PROPERTIES property : ISPDefaultOrder()) {
    if (SkipsDefault(property, usb, eHDR)) continue;
    int min = 0;
    int max = 0;
    int step = 0;
    int value = 0;
    GetISPImageProcessingRange(property, min, max, step, value);
    if (property == ZK_ISP_IMAGE_PROPERTIES_FLIP && !initialFlip.Default(value)) continue;
    if (SetISPImageProcessing(property, value) < 0) {
      LogError("SetISPImageProcessingDefault failed: PropID: {}", static_cast<int>(property));
    }
  }
  return 0;
}

// Gives InitialFlip a reader that calls GetFlip and discards the auto flag. The return value tells
// whether the module's flip is known after this call.
bool ZkZelkorCamera::SettleInitialFlip() {
  return initialFlip.Settle([this](int& value) {
    int autoFlag = 0;
    return GetFlip(value, autoFlag);
  });
}

// On USB, a non-empty PID decides support through the PID list. Otherwise, including non-USB
// cameras and USB with an empty PID, support depends on the device name: "X-0822-Y" counts,
// "X-0823" does not.
bool ZkZelkorCamera::IseHDRSupported() {
  if (DeviceInfo().interfaceType == ZK_CAMERA_INTERFACE_TYPE_USB) {
    const std::string pid = GetPIDString();
    if (!pid.empty()) return IseHDRSupportedPID(pid);
  }
  const std::string& name = DeviceInfo().deviceName;
  return name.find("0821") != std::string::npos || name.find("0822") != std::string::npos;
}
