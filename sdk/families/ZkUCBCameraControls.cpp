// The microcontroller module's register map: image controls, exposure, counters and resets.
#include <array>

#include "CheckRange.h"
#include "CompareVersion.h"
#include "Logger.h"
#include "UCBEncodings.h"
#include "ZkUCBCamera.h"

namespace {

// Register addresses of the controls. The exposure, exposure limits and current exposure are
// 32-bit and go through ReadLong or WriteLong. The timestamp is read as bytes, and the rest as
// words.
constexpr uint16_t kThroughPut = 0x3108;
constexpr uint16_t kMaxFPS = 0x310A;
constexpr uint16_t kExposureMinimum = 0x310C;
constexpr uint16_t kExposureMaximum = 0x3110;
constexpr uint16_t kExposureMode = 0x3116;
constexpr uint16_t kExposure = 0x3118;
constexpr uint16_t kGain = 0x3124;
constexpr uint16_t kCurrentExposure = 0x312A;
constexpr uint16_t kCurrentGain = 0x312E;
constexpr uint16_t kBacklight = 0x3130;
constexpr uint16_t kWhiteBalanceMode = 0x3136;
constexpr uint16_t kWhiteBalanceTemperature = 0x3138;
constexpr uint16_t kBrightness = 0x313E;
constexpr uint16_t kContrast = 0x3144;
constexpr uint16_t kSaturation = 0x314A;
constexpr uint16_t kGamma = 0x3150;
constexpr uint16_t kDenoise = 0x3156;
constexpr uint16_t kSharpness = 0x315C;
constexpr uint16_t kFlip = 0x3162;
constexpr uint16_t kSpecialEffects = 0x3164;
constexpr uint16_t kDigitalZoom = 0x3168;
constexpr uint16_t kPan = 0x316E;
constexpr uint16_t kTilt = 0x3170;
constexpr uint16_t kWorkMode = 0x3176;
constexpr uint16_t kTriggerMode = 0x317A;
constexpr uint16_t kFlickMode = 0x317C;
constexpr uint16_t kJPEGQuality = 0x3180;
constexpr uint16_t kResets = 0x3184;
constexpr uint16_t kTimestamp = 0x3186;
constexpr uint16_t kFrameCount = 0x318E;

// SetTriggerMode writes base plus mode, so modes 0 to 3 become words 0x0380 to 0x0383.
constexpr uint16_t kTriggerBase = 0x0380;
constexpr uint16_t kResetTimestamp = 0x0100;  // bits of the first byte
// Both reset bits go to kResets through ResetCounter.
constexpr uint16_t kResetFrameCount = 0x0200;
// Upper bound shared by the exposure minimum and maximum setters.
constexpr int kExposureLimit = 1000000;

// A control's index is its position in the table. For example, exposure mode 2 writes 0x0009, and
// a read of 0x000C gives index 1.
constexpr std::initializer_list<uint16_t> kExposureModes = {0x0000, 0x000C, 0x0009};
constexpr std::initializer_list<uint16_t> kWhiteBalanceModes = {0x0007, 0x000F};
constexpr std::initializer_list<uint16_t> kSpecialEffectsModes = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
constexpr std::initializer_list<uint16_t> kFlickModes = {0x0000, 0x3201, 0x3C01, 0x000E};

// The exposure mode index that SetExposureMode allows only on new enough USB and module firmware.
constexpr int kAutoGainIndex = 2;

// Rules for ExposureAutoFlag: GetExposure reports auto when the mode index is 1, the exposure
// limits when it is anything else, and GetGain when it is not 0.
bool IsManual(int index) { return index == 1; }
bool IsNotManual(int index) { return index != 1; }
bool IsNotOff(int index) { return index != 0; }

}  // namespace

// Walks the table in order, so the first matching entry wins. A white-balance word of 0x000F gives
// 1, while 0x0003 matches nothing and still returns 0.
int ZkUCBCamera::ReadTable(uint16_t reg, Table table, int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(reg, word) != 0) return -1;
  int index = 0;
  for (const uint16_t entry : table) {
    if (entry == word) {
      value = index;
      break;
    }
    ++index;
  }
  // Reached only after a successful read, so a failed read leaves `autoFlag` as the caller had it.
  autoFlag = 0;
  return 0;
}

// CheckRange must reject first, because nothing else bounds the index. Each caller's range matches
// its table: two white-balance entries for 0–1, four flick entries for 0–3, five effects for 0–4.
int ZkUCBCamera::WriteTable(uint16_t reg, Table table, int value, const Range<int>& range) {
  if (!CheckRange(value, range.min, range.max, range.name, range.site)) return -1;
  return WriteWord(reg, table.begin()[value]);
}

// `value` and `autoFlag` are set only when the word read succeeds.
int ZkUCBCamera::ReadFixed(uint16_t reg, double (*decode)(uint16_t), double& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(reg, word) != 0) return -1;
  value = decode(word);
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::WriteFixed(uint16_t reg, uint16_t (*encode)(double), double value, const Range<double>& range) {
  if (!CheckRange(value, range.min, range.max, range.name, range.site)) return -1;
  return WriteWord(reg, encode(value));
}

// Callers pass their own offset: brightness 1, contrast 5, denoise and sharpness 2, saturation and
// gamma 0.
int ZkUCBCamera::ReadOffset(uint16_t reg, double offset, double& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(reg, word) != 0) return -1;
  value = DecodeOffset412(word, offset);
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::WriteOffset(uint16_t reg, double offset, double value, const Range<double>& range) {
  if (!CheckRange(value, range.min, range.max, range.name, range.site)) return -1;
  return WriteWord(reg, EncodeOffset412(value, offset));
}

// The int passes CheckRange before the cast, so with the non-negative bounds used here no negative
// value reaches the 32-bit write.
int ZkUCBCamera::WriteLongChecked(uint16_t reg, int value, const Range<int>& range) {
  if (!CheckRange(value, range.min, range.max, range.name, range.site)) return -1;
  return WriteLong(reg, static_cast<uint32_t>(value));
}

// Starts the index at -1, so a mode word found in no table entry keeps -1 and gives autoFlag 0.
// Returns -1 only when the mode read fails; the caller has already filled its value by then.
int ZkUCBCamera::ExposureAutoFlag(ModeRule rule, int& autoFlag) {
  int index = -1;
  int modeFlag = 0;
  const int result = GetExposureMode(index, modeFlag);
  autoFlag = result == 0 && index >= 0 && rule(index) ? 1 : 0;
  return result == 0 ? 0 : -1;
}

// Unlike the exposure rule, a failed mode read only yields autoFlag 0. Index 1, word 0x000F,
// yields 1.
int ZkUCBCamera::WhiteBalanceAutoFlag(int& autoFlag) {
  int index = -1;
  int modeFlag = 0;
  const int result = GetWhiteBalanceMode(index, modeFlag);
  autoFlag = result == 0 && index == 1 ? 1 : 0;
  return 0;  // the temperature stands without its mode
}

int ZkUCBCamera::GetThroughPut(uint16_t& throughput) { return ReadWord(kThroughPut, throughput); }
int ZkUCBCamera::SetThroughPut(uint16_t throughput) { return WriteWord(kThroughPut, throughput); }

// Keeps the low byte of the word, so 0x0130 reads as 0x30.
int ZkUCBCamera::GetMaxFPS(uint8_t& fps) {
  uint16_t word = 0;
  if (ReadWord(kMaxFPS, word) != 0) return -1;
  fps = static_cast<uint8_t>(word);
  return 0;
}

// The byte widens to the word, so the high byte is written as 0.
int ZkUCBCamera::SetMaxFPS(uint8_t fps) { return WriteWord(kMaxFPS, fps); }

int ZkUCBCamera::GetCurrentExposure(uint32_t& exposure) { return ReadLong(kCurrentExposure, exposure); }

// A low byte of 0 is reported as 1. For example, 0x0100 gives 1 and 0x0120 gives 0x20.
int ZkUCBCamera::GetCurrentGain(uint8_t& gain) {
  uint16_t word = 0;
  if (ReadWord(kCurrentGain, word) != 0) return -1;
  gain = static_cast<uint8_t>(word) == 0 ? 1 : static_cast<uint8_t>(word);
  return 0;
}

int ZkUCBCamera::GetExposureMode(int& value, int& autoFlag) {
  return ReadTable(kExposureMode, kExposureModes, value, autoFlag);
}

int ZkUCBCamera::SetExposureMode(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SetExposureMode";
  if (!CheckRange(value, 0, 2, "Exposure Mode", kFunction)) return -1;
  if (value == kAutoGainIndex) {
    std::string usbVersion;
    GetUSBFirmwareVersion(usbVersion);
    if (CompareVersion(usbVersion, "24.07.03.01") == -1) {
      LogErrorAt(kFunction, "UVC version not support AE mode AUTO_GAIN");
      return -1;
    }
    std::string moduleVersion;
    GetKORAFirmwareVersion(moduleVersion);
    if (CompareVersion(moduleVersion, "24.07.01.01") == -1) {
      LogErrorAt(kFunction, "KORA version not support AE mode AUTO_GAIN");
      return -1;
    }
  }
  // The range check above keeps `value` within the three entries of kExposureModes.
  return WriteWord(kExposureMode, kExposureModes.begin()[value]);
}

int ZkUCBCamera::GetExposure(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  if (ReadLong(kExposure, exposure) != 0) return -1;
  value = static_cast<int>(exposure);
  return ExposureAutoFlag(IsManual, autoFlag);
}

// The bounds come from ExposureRange on each call. When it fails, nothing is written.
int ZkUCBCamera::SetExposure(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SetExposure";
  int min = 0;
  int max = 0;
  if (!ExposureRange(kFunction, min, max)) return -1;
  return WriteLongChecked(kExposure, value, {min, max, "Exposure Time", kFunction});
}

int ZkUCBCamera::GetExposureMinimum(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  if (ReadLong(kExposureMinimum, exposure) != 0) return -1;
  value = static_cast<int>(exposure);
  return ExposureAutoFlag(IsNotManual, autoFlag);
}

// The minimum and maximum are each checked alone against 1 to kExposureLimit. Neither setter
// compares them with each other.
int ZkUCBCamera::SetExposureMinimum(int value) {
  return WriteLongChecked(kExposureMinimum, value,
                          {1, kExposureLimit, "Exposure Minimum Time", "ZkUCBCamera::SetExposureMinimum"});
}

int ZkUCBCamera::GetExposureMaximum(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  if (ReadLong(kExposureMaximum, exposure) != 0) return -1;
  value = static_cast<int>(exposure);
  return ExposureAutoFlag(IsNotManual, autoFlag);
}

int ZkUCBCamera::SetExposureMaximum(int value) {
  return WriteLongChecked(kExposureMaximum, value,
                          {1, kExposureLimit, "Exposure Upper Time", "ZkUCBCamera::SetExposureMaximum"});
}

// Only the low byte is the gain, so 0x0120 reads as 32.
int ZkUCBCamera::GetGain(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(kGain, word) != 0) return -1;
  value = word & 0xFF;
  return ExposureAutoFlag(IsNotOff, autoFlag);
}

// The range 1 to 255 fits the low byte, so the high byte is written as 0.
int ZkUCBCamera::SetGain(int value) {
  if (!CheckRange(value, 1, 255, "Exposure Gain", "ZkUCBCamera::SetGain")) return -1;
  return WriteWord(kGain, static_cast<uint16_t>(value));
}

int ZkUCBCamera::GetBacklightCompensation(double& value, int& autoFlag) {
  return ReadFixed(kBacklight, DecodeBacklight, value, autoFlag);
}

// The range -15 to 15 is checked before EncodeBacklight sees the value.
int ZkUCBCamera::SetBacklightCompensation(double value) {
  return WriteFixed(kBacklight, EncodeBacklight, value,
                    {-15, 15, "Backlight Compensation", "ZkUCBCamera::SetBacklightCompensation"});
}

int ZkUCBCamera::GetWhiteBalanceMode(int& value, int& autoFlag) {
  return ReadTable(kWhiteBalanceMode, kWhiteBalanceModes, value, autoFlag);
}

int ZkUCBCamera::SetWhiteBalanceMode(int value) {
  return WriteTable(kWhiteBalanceMode, kWhiteBalanceModes, value,
                    {0, 1, "White Balance Mode", "ZkUCBCamera::SetWhiteBalanceMode"});
}

// The raw word is the temperature, which the setter limits to 2300 to 15000.
int ZkUCBCamera::GetWhiteBalanceTemperature(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(kWhiteBalanceTemperature, word) != 0) return -1;
  value = word;
  return WhiteBalanceAutoFlag(autoFlag);
}

int ZkUCBCamera::SetWhiteBalanceTemperature(int value) {
  if (!CheckRange(value, 2300, 15000, "White Balance Temperature", "ZkUCBCamera::SetWhiteBalanceTemperature")) {
    return -1;
  }
  return WriteWord(kWhiteBalanceTemperature, static_cast<uint16_t>(value));
}

int ZkUCBCamera::GetBrightness(double& value, int& autoFlag) { return ReadOffset(kBrightness, 1, value, autoFlag); }
int ZkUCBCamera::SetBrightness(double value) {
  return WriteOffset(kBrightness, 1, value, {-1, 1, "Brightness", "ZkUCBCamera::SetBrightness"});
}

int ZkUCBCamera::GetContrast(double& value, int& autoFlag) { return ReadOffset(kContrast, 5, value, autoFlag); }
int ZkUCBCamera::SetContrast(double value) {
  return WriteOffset(kContrast, 5, value, {-5, 5, "Contrast", "ZkUCBCamera::SetContrast"});
}

int ZkUCBCamera::GetSaturation(double& value, int& autoFlag) { return ReadOffset(kSaturation, 0, value, autoFlag); }
int ZkUCBCamera::SetSaturation(double value) {
  return WriteOffset(kSaturation, 0, value, {0, 5, "Saturation", "ZkUCBCamera::SetSaturation"});
}

int ZkUCBCamera::GetGamma(double& value, int& autoFlag) { return ReadOffset(kGamma, 0, value, autoFlag); }
int ZkUCBCamera::SetGamma(double value) {
  return WriteOffset(kGamma, 0, value, {0.4, 7.9, "Gamma", "ZkUCBCamera::SetGamma"});
}

int ZkUCBCamera::GetDenoise(double& value, int& autoFlag) { return ReadOffset(kDenoise, 2, value, autoFlag); }
int ZkUCBCamera::SetDenoise(double value) {
  return WriteOffset(kDenoise, 2, value, {-2, 2, "Denoise", "ZkUCBCamera::SetDenoise"});
}

int ZkUCBCamera::GetSharpness(double& value, int& autoFlag) { return ReadOffset(kSharpness, 2, value, autoFlag); }
int ZkUCBCamera::SetSharpness(double value) {
  return WriteOffset(kSharpness, 2, value, {-2, 2, "Sharpness", "ZkUCBCamera::SetSharpness"});
}

// Returns the raw word, while SetFlip accepts 0 to 3.
int ZkUCBCamera::GetFlip(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(kFlip, word) != 0) return -1;
  value = word;
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SetFlip(int value) {
  if (!CheckRange(value, 0, 3, "Flip", "ZkUCBCamera::SetFlip")) return -1;
  return WriteWord(kFlip, static_cast<uint16_t>(value));
}

int ZkUCBCamera::GetSpecialEffects(int& value, int& autoFlag) {
  return ReadTable(kSpecialEffects, kSpecialEffectsModes, value, autoFlag);
}

int ZkUCBCamera::SetSpecialEffects(int value) {
  return WriteTable(kSpecialEffects, kSpecialEffectsModes, value,
                    {0, 4, "Special Effects", "ZkUCBCamera::SetSpecialEffects"});
}

// Zoom, pan and tilt share DecodeUnsigned88 and EncodeUnsigned88, and differ only in register and
// range.
int ZkUCBCamera::GetDigitalZoom(double& value, int& autoFlag) {
  return ReadFixed(kDigitalZoom, DecodeUnsigned88, value, autoFlag);
}
int ZkUCBCamera::SetDigitalZoom(double value) {
  return WriteFixed(kDigitalZoom, EncodeUnsigned88, value, {1, 8, "Digital Zoom", "ZkUCBCamera::SetDigitalZoom"});
}

int ZkUCBCamera::GetPan(double& value, int& autoFlag) { return ReadFixed(kPan, DecodeUnsigned88, value, autoFlag); }
int ZkUCBCamera::SetPan(double value) {
  return WriteFixed(kPan, EncodeUnsigned88, value, {0, 1, "Pan", "ZkUCBCamera::SetPan"});
}

int ZkUCBCamera::GetTilt(double& value, int& autoFlag) { return ReadFixed(kTilt, DecodeUnsigned88, value, autoFlag); }
int ZkUCBCamera::SetTilt(double value) {
  return WriteFixed(kTilt, EncodeUnsigned88, value, {0, 1, "Tilt", "ZkUCBCamera::SetTilt"});
}

int ZkUCBCamera::GetJPEGQuality(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(kJPEGQuality, word) != 0) return -1;
  value = word;
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SetJPEGQuality(int value) {
  if (!CheckRange(value, 0, 255, "JPEG Quality", "ZkUCBCamera::SetJPEGQuality")) return -1;
  return WriteWord(kJPEGQuality, static_cast<uint16_t>(value));
}

int ZkUCBCamera::GetFlickMode(int& value, int& autoFlag) { return ReadTable(kFlickMode, kFlickModes, value, autoFlag); }

int ZkUCBCamera::SetFlickMode(int value) {
  return WriteTable(kFlickMode, kFlickModes, value, {0, 3, "Flick Mode", "ZkUCBCamera::SetFlickMode"});
}

// Words 0x0380 to 0x0383 give 0 to 3, so 0x0381 gives 1. Any other word, such as 0x0400, reads as
// 0, the same as mode 0.
int ZkUCBCamera::GetTriggerMode(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (ReadWord(kTriggerMode, word) != 0) return -1;
  value = word >= kTriggerBase && word <= kTriggerBase + 3 ? word - kTriggerBase : 0;
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SetTriggerMode(int value) {
  if (!CheckRange(value, 0, 3, "Trigger Mode", "ZkUCBCamera::SetTriggerMode")) return -1;
  return WriteWord(kTriggerMode, static_cast<uint16_t>(kTriggerBase + value));
}

int ZkUCBCamera::GetSensorWorkMode(ZK_SENSOR_MODE& mode) {
  uint16_t word = 0;
  if (ReadWord(kWorkMode, word) != 0) return -1;
  // Only the high byte counts: 0x0100 is working and 0x00FF is standby.
  mode = (word >> 8) != 0 ? ZK_SENSOR_MODE_WORKING : ZK_SENSOR_MODE_STANDBY;
  return 0;
}

// All eight bytes at kTimestamp go to DecodeTimestamp together.
int ZkUCBCamera::GetTimestamp(float& seconds) {
  std::array<uint8_t, 8> bytes{};
  if (ReadBytes(kTimestamp, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  seconds = DecodeTimestamp(bytes);
  return 0;
}

int ZkUCBCamera::GetFrameCount(uint8_t& count) {
  uint16_t word = 0;
  if (ReadWord(kFrameCount, word) != 0) return -1;
  // The count is the high byte, so 0x2A00 gives 42.
  count = static_cast<uint8_t>(word >> 8);
  return 0;
}

// Both resets go through ResetCounter on kResets, each with its own bit and its own standby
// message.
int ZkUCBCamera::ResetTimestamp() {
  return ResetCounter(kResets, kResetTimestamp, "ZkUCBCamera::ResetTimestamp",
                      "Fail to reset the Timestamp. Camera is in standby mode.");
}

int ZkUCBCamera::ResetFrameCount() {
  return ResetCounter(kResets, kResetFrameCount, "ZkUCBCamera::ResetFrameCount",
                      "Fail to reset the Frame Count. Camera is in standby mode.");
}
