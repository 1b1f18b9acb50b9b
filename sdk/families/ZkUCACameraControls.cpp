// The AP1302's register map: the register request, image controls, exposure, counters and resets.
#include <array>
#include <span>

#include "AP1302Registers.h"
#include "CheckRange.h"
#include "CompareVersion.h"
#include "ExtensionUnitSelectors.h"
#include "UCAEncodings.h"
#include "UCBEncodings.h"
#include "ZkUCACamera.h"
#include "core/Logger.h"

// A table-driven control: mode controls use table, mask and base, fixed-point controls use decode
// and encode, and min and max feed the range check of both kinds. For a mode control, min and max
// are also the bounds of the table index a setter writes, so max must stay below the table's size;
// each mode control here keeps max equal to its table size minus one.
struct ZkUCACamera::Control {
  uint16_t reg;
  double min;
  double max;
  const char* name;
  double (*decode)(uint16_t) = nullptr;  // fixed-point controls
  uint16_t (*encode)(double) = nullptr;
  std::span<const uint16_t> table = {};  // mode controls: the register value of each index
  uint16_t mask = 0xFFFF;                // the register bits a mode getter compares
  // The written word is base | table[index], so a getter's mask must hide base's bits for a
  // written value to read back as the same index; both bases here have no bits inside their 0x000F
  // mask.
  uint16_t base = 0x0000;                // the bits a mode setter adds to the entry
};

namespace {

// First byte of the 5-byte register record: it marks the record as asking for a read or carrying a
// write.
constexpr uint8_t kRecordRead = 0x01;
constexpr uint8_t kRecordWrite = 0x00;

constexpr uint16_t kFrameCount = 0x0002;
constexpr uint16_t kCurrentExposure = 0x00E8;
constexpr uint16_t kCurrentGain = 0x0192;
constexpr uint16_t kFlip = 0x100C;
constexpr uint16_t kJPEGQuality = 0x1018;
constexpr uint16_t kMaxFPS = 0x2020;
constexpr uint16_t kExposureMinimum = 0x2024;
constexpr uint16_t kExposureMaximum = 0x2028;
constexpr uint16_t kGain = 0x5006;
constexpr uint16_t kExposure = 0x500C;
constexpr uint16_t kWhiteBalanceTemperature = 0x510A;
constexpr uint16_t kResets = 0x6126;
constexpr uint16_t kTimestamp = 0x6128;
constexpr uint16_t kThroughPut = 0x6132;

constexpr uint16_t kJPEGQualityBase = 0x4400;
// Bits of the one reset register, one per counter, handed to ResetCounter with that register.
constexpr uint16_t kResetTimestamp = 0x0100;
constexpr uint16_t kResetFrameCount = 0x0200;
constexpr int kExposureLimit = 1000000;
// Microseconds in a second: one frame's exposure is this divided by the frame rate.
constexpr uint32_t kMicroseconds = 1000000;
// Indices into the mode tables below, not register values: index 1 and index 2 (AUTO_GAIN, as the
// setter's log names it) of the exposure modes, and index 1 of the white-balance modes.
constexpr int kManualExposure = 1;
constexpr int kAutoGain = 2;
constexpr int kAutoWhiteBalance = 1;

// AUTO_GAIN is the third entry, 0x0009, which SetMaxFPS compares against the masked mode register.
constexpr std::array<uint16_t, 3> kExposureModes = {0x0000, 0x000C, 0x0009};
constexpr std::array<uint16_t, 2> kWhiteBalanceModes = {0x0007, 0x000F};
constexpr std::array<uint16_t, 5> kSpecialEffectsModes = {0x0000, 0x0003, 0x0006, 0x0007, 0x000F};
// Flick mode keeps the default mask 0xFFFF, so the whole register must equal an entry: 0x3C01
// reads back as index 2.
constexpr std::array<uint16_t, 4> kFlickModes = {0x0000, 0x3201, 0x3C01, 0x000E};

using Control = ZkUCACamera::Control;
// Index 1 writes 0x0290 | 0x000C = 0x029C; on reading 0x029C the mask leaves 0x000C, which is
// found at index 1.
const Control kExposureMode{0x5002, 0, 2, "Exposure Mode", nullptr, nullptr, kExposureModes, 0x000F, 0x0290};
// Index 1 writes 0x1150 | 0x000F = 0x115F; index 0 writes 0x1157.
const Control kWhiteBalanceMode{0x5100, 0,     1, "White Balance Mode", nullptr, nullptr, kWhiteBalanceModes,
                                0x000F, 0x1150};
const Control kSpecialEffects{0x1016, 0, 4, "Special Effects", nullptr, nullptr, kSpecialEffectsModes, 0x000F};
const Control kFlickMode{0x5440, 0, 3, "Flick Mode", nullptr, nullptr, kFlickModes};
// Fixed-point controls: the setter checks min..max as doubles and then writes the encoded word;
// the getter returns the decoded word without a range check.
const Control kBacklight{0x501A, -15, 15, "Backlight Compensation", DecodeBacklight88, EncodeSigned88};
const Control kBrightness{0x7000, -1, 1, "Brightness", DecodeSigned412, EncodeSigned412};
const Control kContrast{0x7002, -5, 5, "Contrast", DecodeSigned412, EncodeSigned412};
const Control kSaturation{0x7006, 0, 5, "Saturation", DecodeSigned412, EncodeSigned412};
const Control kGamma{0x700A, 0.4, 7.9, "Gamma", DecodeSigned412, EncodeSigned412};
const Control kDenoise{0x700C, -2, 2, "Denoise", DecodeSigned412, EncodeSigned412};
const Control kSharpness{0x7010, -2, 2, "Sharpness", DecodeSigned412, EncodeSigned412};
const Control kDigitalZoom{0x1010, 1, 8, "Digital Zoom", DecodeUnsigned88, EncodeUnsigned88};
const Control kPan{0x118C, 0, 1, "Pan", DecodeUnsigned88, EncodeUnsigned88};
const Control kTilt{0x118E, 0, 1, "Tilt", DecodeUnsigned88, EncodeUnsigned88};

// Several 8-bit controls sit in the register's upper byte: 0x1E00 gives 30.
uint8_t HighByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }

// The registers the tunnel does not reach: through the 5-byte register request.
constexpr auto kRequestRead = &ZkZelkorCamera::AP1302I2CRead;
// Pointers to virtual members, so a call through them dispatches to this class's AP1302I2CRead and
// AP1302I2CWrite overrides; they are handed to ReadLong, WriteLong and ResetCounter as the
// register access to use.
constexpr auto kRequestWrite = &ZkZelkorCamera::AP1302I2CWrite;

}  // namespace

// Sends the read record with the set query, then fetches the same 5 bytes back into the same
// buffer with the get query; the answer's last two bytes are the value, high byte first. For reg
// 0x2020 the record sent is 01 20 20 00 00, and a reply ending 1E 00 gives 0x1E00.
int ZkUCACamera::AP1302I2CRead(uint16_t reg, uint16_t& value) {
  const auto control = ModuleControl("ZkUCACamera::AP1302I2CRead");
  if (!control) return -1;
  // The bus is held across both queries, so no other request can replace the record between the
  // set that asks and the get that answers.
  const std::unique_lock lock = HoldModuleBus("ZkUCACamera::AP1302I2CRead", std::nullopt);
  if (!lock) return -1;
  std::array<uint8_t, 5> record = {kRecordRead, HighByte(reg), static_cast<uint8_t>(reg), 0x00, 0x00};
  XuControlQuery query{kXuUnit, kSelectorRegister, kXuSetCur, static_cast<uint16_t>(record.size()), record.data()};
  if (control->SetExtensionUnit(query) != 0) return -1;
  query.query = kXuGetCur;
  if (control->GetExtensionUnit(query) != 0) return -1;
  value = static_cast<uint16_t>(record[3] << 8 | record[4]);
  return 0;
}

int ZkUCACamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
  const auto control = ModuleControl("ZkUCACamera::AP1302I2CWrite");
  if (!control) return -1;
  // Held for a write too: it would replace the record another thread's read has asked for.
  const std::unique_lock lock = HoldModuleBus("ZkUCACamera::AP1302I2CWrite", std::nullopt);
  if (!lock) return -1;
  // The write record carries the value in its last two bytes, high byte first: writing 0x1E00 to
  // 0x2020 sends 00 20 20 1E 00. No reply is fetched.
  std::array<uint8_t, 5> record = {kRecordWrite, HighByte(reg), static_cast<uint8_t>(reg), HighByte(value),
                                   static_cast<uint8_t>(value)};
  XuControlQuery query{kXuUnit, kSelectorRegister, kXuSetCur, static_cast<uint16_t>(record.size()), record.data()};
  return control->SetExtensionUnit(query) == 0 ? 0 : -1;
}

// Searches the table for the masked register word and stores the first matching index. With no
// match, value keeps what the caller passed and the call still returns 0. autoFlag is always 0.
int ZkUCACamera::GetMode(const Control& control, int& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(control.reg, word) != 0) return -1;
  for (std::size_t index = 0; index < control.table.size(); ++index) {
    if (control.table[index] == (word & control.mask)) {
      value = static_cast<int>(index);
      break;
    }
  }
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SetMode(const Control& control, int value, LogSite site) {
  // The range check uses min and max truncated to int; once it passes, value is a valid index into
  // the table of each mode control defined here.
  if (!CheckRange(value, static_cast<int>(control.min), static_cast<int>(control.max), control.name, site)) {
    return -1;
  }
  return AP1302I2CWrite(control.reg, static_cast<uint16_t>(control.base | control.table[value]));
}

int ZkUCACamera::GetFixed(const Control& control, double& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(control.reg, word) != 0) return -1;
  // decode must be set, so this serves only controls built with an encoding pair.
  value = control.decode(word);
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SetFixed(const Control& control, double value, LogSite site) {
  if (!CheckRange(value, control.min, control.max, control.name, site)) return -1;
  return AP1302I2CWrite(control.reg, control.encode(value));
}

// An index starts unset, so a register that matches no entry gives no index.
int ZkUCACamera::ExposureModeIndex(bool& read) {
  int index = -1;
  int autoFlag = 0;
  // read separates a failed read from a register that matches no entry; both return -1.
  read = GetExposureMode(index, autoFlag) == 0;
  return read ? index : -1;
}

// Unlike the exposure version, a failed read and an unmatched mode cannot be told apart: both give
// -1.
int ZkUCACamera::WhiteBalanceModeIndex() {
  int index = -1;
  int autoFlag = 0;
  return GetWhiteBalanceMode(index, autoFlag) == 0 ? index : -1;
}

int ZkUCACamera::GetCurrentGain(uint8_t& gain) {
  uint16_t word = 0;
  if (AP1302I2CRead(kCurrentGain, word) != 0) return -1;
  // The gain is the register's high byte, and a high byte of 0 is reported as 1: 0x0380 gives 3,
  // 0x0080 gives 1.
  gain = HighByte(word) == 0 ? 1 : HighByte(word);
  return 0;
}

int ZkUCACamera::GetCurrentExposure(uint32_t& exposure) { return ReadLong(kCurrentExposure, exposure, kRequestRead); }

int ZkUCACamera::GetMaxFPS(uint8_t& fps) {
  uint16_t word = 0;
  if (AP1302I2CRead(kMaxFPS, word) != 0) return -1;
  fps = HighByte(word);
  return 0;
}

int ZkUCACamera::WriteFrameExposure(uint8_t fps) {
  // A rate of 0 returns success without a write, which also keeps the next line from dividing by
  // zero. Otherwise the division is integer: 30 fps writes 1000000 / 30 = 33333.
  if (fps == 0) return 0;
  return WriteLong(kExposure, kMicroseconds / fps, kRequestWrite);
}

// In AUTO_GAIN the exposure follows the frame rate.
int ZkUCACamera::SetMaxFPS(uint8_t fps) {
  uint16_t mode = 0;
  if (AP1302I2CRead(kExposureMode.reg, mode) != 0) return -1;
  // The exposure is rewritten for the new rate only when the masked mode equals the AUTO_GAIN
  // entry 0x0009, and a failed exposure write returns before the rate is written.
  if ((mode & kExposureMode.mask) == kExposureModes[kAutoGain] && WriteFrameExposure(fps) != 0) return -1;
  // The rate goes into the high byte: 30 becomes 0x1E00.
  return AP1302I2CWrite(kMaxFPS, static_cast<uint16_t>(fps << 8));
}

int ZkUCACamera::GetThroughPut(uint16_t& throughput) {
  uint16_t word = 0;
  if (AP1302I2CRead(kThroughPut, word) != 0) return -1;
  // Throughput sits above the low 6 bits: 0x0C80 reads as 50.
  throughput = word >> 6;
  return 0;
}

int ZkUCACamera::SetThroughPut(uint16_t throughput) {
  // 50 << 6 writes 0x0C80; the cast to 16 bits drops the high bits of values above 1023, so 1024
  // writes 0.
  return AP1302I2CWrite(kThroughPut, static_cast<uint16_t>(throughput << 6));
}

int ZkUCACamera::GetExposureMode(int& value, int& autoFlag) { return GetMode(kExposureMode, value, autoFlag); }

int ZkUCACamera::SetExposureMode(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SetExposureMode";
  if (!CheckRange(value, 0, 2, kExposureMode.name, kFunction)) return -1;
  LogDebugAt(kFunction, "Set Auto Exposure Mode: {}", value);
  if (value == kAutoGain) {
    std::string version;
    GetUSBFirmwareVersion(version);
    if (CompareVersion(version, "24.07.03.01") == -1) {
      LogErrorAt(kFunction, "UVC version not support AE mode AUTO_GAIN");
      return -1;
    }
    uint8_t fps = 0;
    // Before the mode is written, the exposure is set to one frame at the current maximum rate, so
    // a failed rate read or exposure write leaves the mode unchanged.
    if (GetMaxFPS(fps) != 0) return -1;
    LogDebugAt(kFunction, "Max FPS: {}", fps);
    if (WriteFrameExposure(fps) != 0) return -1;
  }
  // Same encoding as SetMode, base | entry: AUTO_GAIN writes 0x0299.
  return AP1302I2CWrite(kExposureMode.reg, static_cast<uint16_t>(kExposureMode.base | kExposureModes[value]));
}

int ZkUCACamera::GetExposure(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  // The exposure is stored even when the mode read that follows fails and makes the call return
  // -1.
  if (ReadLong(kExposure, exposure, kRequestRead) != 0) return -1;
  value = static_cast<int>(exposure);
  bool read = false;
  // autoFlag is 1 only when the mode index is exactly 1; index 0, index 2 and an unmatched mode
  // all give 0.
  autoFlag = ExposureModeIndex(read) == kManualExposure ? 1 : 0;
  return read ? 0 : -1;
}

int ZkUCACamera::SetExposure(int value) {
  constexpr const char* kFunction = "ZkUCACamera::SetExposure";
  int min = 0;
  int max = 0;
  // The bounds come from ExposureRange rather than fixed numbers; if they cannot be obtained,
  // nothing is written.
  if (!ExposureRange(kFunction, min, max)) return -1;
  if (!CheckRange(value, min, max, "Exposure Time", kFunction)) return -1;
  return WriteLong(kExposure, static_cast<uint32_t>(value), kRequestWrite);
}

int ZkUCACamera::GetExposureMinimum(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  if (ReadLong(kExposureMinimum, exposure) != 0) return -1;
  value = static_cast<int>(exposure);
  bool read = false;
  const int index = ExposureModeIndex(read);
  // autoFlag is 1 for mode index 0 or 2, and 0 for index 1 or an unmatched mode.
  autoFlag = index >= 0 && index != kManualExposure ? 1 : 0;
  return read ? 0 : -1;
}

int ZkUCACamera::SetExposureMinimum(int value) {
  // Bounds 1..1000000; the value is written as a 32-bit unsigned number.
  if (!CheckRange(value, 1, kExposureLimit, "Exposure Time", "ZkUCACamera::SetExposureMinimum")) return -1;
  return WriteLong(kExposureMinimum, static_cast<uint32_t>(value));
}

int ZkUCACamera::GetExposureMaximum(int& value, int& autoFlag) {
  uint32_t exposure = 0;
  if (ReadLong(kExposureMaximum, exposure) != 0) return -1;
  value = static_cast<int>(exposure);
  bool read = false;
  const int index = ExposureModeIndex(read);
  autoFlag = index >= 0 && index != kManualExposure ? 1 : 0;
  return read ? 0 : -1;
}

int ZkUCACamera::SetExposureMaximum(int value) {
  if (!CheckRange(value, 1, kExposureLimit, "Exposure Time", "ZkUCACamera::SetExposureMaximum")) return -1;
  return WriteLong(kExposureMaximum, static_cast<uint32_t>(value));
}

int ZkUCACamera::GetGain(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kGain, word) != 0) return -1;
  value = HighByte(word);
  bool read = false;
  // autoFlag is 1 for exposure mode index 1 or 2, and 0 for index 0 or an unmatched mode.
  autoFlag = ExposureModeIndex(read) > 0 ? 1 : 0;
  return read ? 0 : -1;
}

int ZkUCACamera::SetGain(int value) {
  if (!CheckRange(value, 1, 255, "Gain", "ZkUCACamera::SetGain")) return -1;
  // Gain goes into the high byte: 4 writes 0x0400.
  return AP1302I2CWrite(kGain, static_cast<uint16_t>(value << 8));
}

int ZkUCACamera::GetBacklightCompensation(double& value, int& autoFlag) {
  return GetFixed(kBacklight, value, autoFlag);
}

int ZkUCACamera::SetBacklightCompensation(double value) {
  return SetFixed(kBacklight, value, "ZkUCACamera::SetBacklightCompensation");
}

int ZkUCACamera::GetWhiteBalanceMode(int& value, int& autoFlag) { return GetMode(kWhiteBalanceMode, value, autoFlag); }

int ZkUCACamera::SetWhiteBalanceMode(int value) {
  return SetMode(kWhiteBalanceMode, value, "ZkUCACamera::SetWhiteBalanceMode");
}

int ZkUCACamera::GetWhiteBalanceTemperature(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kWhiteBalanceTemperature, word) != 0) return -1;
  value = word;
  // autoFlag is 1 only when the white-balance mode index is 1; a failed mode read gives 0, and
  // this call still returns 0 once the temperature was read.
  autoFlag = WhiteBalanceModeIndex() == kAutoWhiteBalance ? 1 : 0;
  return 0;
}

int ZkUCACamera::SetWhiteBalanceTemperature(int value) {
  if (!CheckRange(value, 2300, 15000, "White Balance Temperature", "ZkUCACamera::SetWhiteBalanceTemperature")) {
    return -1;
  }
  // The temperature is written as it is, within the 2300..15000 range checked above.
  return AP1302I2CWrite(kWhiteBalanceTemperature, static_cast<uint16_t>(value));
}

int ZkUCACamera::GetBrightness(double& value, int& autoFlag) { return GetFixed(kBrightness, value, autoFlag); }
int ZkUCACamera::SetBrightness(double value) { return SetFixed(kBrightness, value, "ZkUCACamera::SetBrightness"); }

int ZkUCACamera::GetGamma(double& value, int& autoFlag) { return GetFixed(kGamma, value, autoFlag); }
int ZkUCACamera::SetGamma(double value) { return SetFixed(kGamma, value, "ZkUCACamera::SetGamma"); }

int ZkUCACamera::GetSaturation(double& value, int& autoFlag) { return GetFixed(kSaturation, value, autoFlag); }
int ZkUCACamera::SetSaturation(double value) { return SetFixed(kSaturation, value, "ZkUCACamera::SetSaturation"); }

int ZkUCACamera::GetContrast(double& value, int& autoFlag) { return GetFixed(kContrast, value, autoFlag); }
int ZkUCACamera::SetContrast(double value) { return SetFixed(kContrast, value, "ZkUCACamera::SetContrast"); }

int ZkUCACamera::GetSharpness(double& value, int& autoFlag) { return GetFixed(kSharpness, value, autoFlag); }
int ZkUCACamera::SetSharpness(double value) { return SetFixed(kSharpness, value, "ZkUCACamera::SetSharpness"); }

int ZkUCACamera::GetDenoise(double& value, int& autoFlag) { return GetFixed(kDenoise, value, autoFlag); }
int ZkUCACamera::SetDenoise(double value) { return SetFixed(kDenoise, value, "ZkUCACamera::SetDenoise"); }

int ZkUCACamera::GetDigitalZoom(double& value, int& autoFlag) { return GetFixed(kDigitalZoom, value, autoFlag); }
int ZkUCACamera::SetDigitalZoom(double value) { return SetFixed(kDigitalZoom, value, "ZkUCACamera::SetDigitalZoom"); }

int ZkUCACamera::GetPan(double& value, int& autoFlag) { return GetFixed(kPan, value, autoFlag); }
int ZkUCACamera::SetPan(double value) { return SetFixed(kPan, value, "ZkUCACamera::SetPan"); }

int ZkUCACamera::GetTilt(double& value, int& autoFlag) { return GetFixed(kTilt, value, autoFlag); }
int ZkUCACamera::SetTilt(double value) { return SetFixed(kTilt, value, "ZkUCACamera::SetTilt"); }

int ZkUCACamera::GetSpecialEffects(int& value, int& autoFlag) { return GetMode(kSpecialEffects, value, autoFlag); }
int ZkUCACamera::SetSpecialEffects(int value) {
  return SetMode(kSpecialEffects, value, "ZkUCACamera::SetSpecialEffects");
}

int ZkUCACamera::GetFlip(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kFlip, word) != 0) return -1;
  // Only the low two bits are reported; the setter writes 0..3 as the whole word, which clears the
  // register's other bits.
  value = word & 0x0003;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SetFlip(int value) {
  if (!CheckRange(value, 0, 3, "Flip", "ZkUCACamera::SetFlip")) return -1;
  return AP1302I2CWrite(kFlip, static_cast<uint16_t>(value));
}

int ZkUCACamera::GetJPEGQuality(int& value, int& autoFlag) {
  uint16_t word = 0;
  if (AP1302I2CRead(kJPEGQuality, word) != 0) return -1;
  value = word & 0xFF;
  autoFlag = 0;
  return 0;
}

int ZkUCACamera::SetJPEGQuality(int value) {
  if (!CheckRange(value, 0, 255, "JPEG Quality", "ZkUCACamera::SetJPEGQuality")) return -1;
  // Quality is the low byte, and the setter adds the fixed upper byte 0x44: 80 writes 0x4450.
  return AP1302I2CWrite(kJPEGQuality, static_cast<uint16_t>(kJPEGQualityBase | value));
}

int ZkUCACamera::GetFlickMode(int& value, int& autoFlag) { return GetMode(kFlickMode, value, autoFlag); }
int ZkUCACamera::SetFlickMode(int value) { return SetMode(kFlickMode, value, "ZkUCACamera::SetFlickMode"); }

int ZkUCACamera::GetSensorWorkMode(ZK_SENSOR_MODE& mode) {
  uint16_t word = 0;
  if (AP1302I2CRead(AP1302::kWorkMode, word) != 0) return -1;
  // Only the standby bit decides: clear means working, set means standby.
  mode = (word & AP1302::kStandbyBit) == 0 ? ZK_SENSOR_MODE_WORKING : ZK_SENSOR_MODE_STANDBY;
  return 0;
}

int ZkUCACamera::GetTimestamp(float& seconds) {
  std::array<uint8_t, 8> bytes{};
  // The timestamp is 8 bytes read from 0x6128 and turned into seconds by DecodeTimestamp.
  if (ReadBytes(kTimestamp, static_cast<uint16_t>(bytes.size()), bytes.data()) != 0) return -1;
  seconds = DecodeTimestamp(bytes);
  return 0;
}

int ZkUCACamera::GetFrameCount(uint8_t& count) {
  uint16_t word = 0;
  if (AP1302I2CRead(kFrameCount, word) != 0) return -1;
  // The count is the register's high byte, so it ranges 0..255.
  count = HighByte(word);
  return 0;
}

int ZkUCACamera::ResetTimestamp() {
  // Both resets use one register, each with its own bit (0x0100 for the timestamp, 0x0200 for the
  // frame count), and give ResetCounter the register request pointers for its read and write.
  return ResetCounter(kResets, kResetTimestamp, "ZkUCACamera::ResetTimestamp",
                      "Fail to reset the Timestamp. Camera is in standby mode.", kRequestRead, kRequestWrite);
}

int ZkUCACamera::ResetFrameCount() {
  return ResetCounter(kResets, kResetFrameCount, "ZkUCACamera::ResetFrameCount",
                      "Fail to reset the Frame Count. Camera is in standby mode.", kRequestRead, kRequestWrite);
}
