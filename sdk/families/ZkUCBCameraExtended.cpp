// The microcontroller module's extended register space through the register tunnel: eHDR controls; and the
// bootloader-mode byte.
#include "CheckRange.h"
#include "Logger.h"
#include "UCBEncodings.h"
#include "ZkUCBCamera.h"

namespace {

constexpr uint8_t kSelectorBootloaderMode = 12;
constexpr uint8_t kExtendedWidth = 4;
constexpr uint8_t kExtendedSpace = 0xF0;

constexpr uint16_t keHDRMode = 0x52DE;
constexpr uint16_t kAtmWeight = 0x532E;
constexpr uint16_t kAtmMax = 0x5342;
constexpr uint16_t kNumbers = 0x71EA;
constexpr uint16_t kRatioMin = 0x71EC;
constexpr uint16_t kRatioMax = 0x71EE;

constexpr std::initializer_list<uint16_t> keHDRModes = {0x0001, 0x7FFF};

constexpr const char* kModeUnsupported = "eHDR Mode";
constexpr const char* kMinimumUnsupported = "eHDR Min Number";
constexpr const char* kMaximumUnsupported = "eHDR Max Number";
constexpr const char* kRatioMinUnsupported = "eHDR Ratio Min";
constexpr const char* kRatioMaxUnsupported = "eHDR Ratio Max";
constexpr const char* kAtmWeightUnsupported = "eHDR ATM Weight";
constexpr const char* kAtmMaxUnsupported = "eHDR ATM Max";

int MinimumNumber(uint16_t word) { return word & 0x07; }
int MaximumNumber(uint16_t word) { return (word >> 3) & 0x07; }

std::array<uint8_t, 512> ExtendedRecord(uint8_t address, bool read, uint16_t reg) {
  std::array<uint8_t, 512> record{};
  record[0] = static_cast<uint8_t>(address << 1 | (read ? 1 : 0));
  record[1] = kExtendedWidth;
  record[2] = kExtendedSpace;
  record[4] = static_cast<uint8_t>(reg >> 8);
  record[5] = static_cast<uint8_t>(reg);
  record[7] = 2;
  return record;
}

}  // namespace

int ZkUCBCamera::GetBSLMode(uint8_t& mode) { return ByteRequest(kSelectorBootloaderMode, 0x81, mode); }

int ZkUCBCamera::SetBSLMode(uint8_t mode) { return ByteRequest(kSelectorBootloaderMode, 0x01, mode); }

int ZkUCBCamera::AP1302I2CRead(uint16_t reg, uint16_t& value) {
  std::array<uint8_t, 512> record = ExtendedRecord(sensorI2CAddress, true, reg);
  if (TunnelRecord(record, true) != 0) return -1;
  const std::size_t at = 4u + record[1];  // the reply's register width places its data
  value = static_cast<uint16_t>(record[at] << 8 | record[at + 1]);
  return 0;
}

int ZkUCBCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
  std::array<uint8_t, 512> record = ExtendedRecord(sensorI2CAddress, false, reg);
  record[8] = static_cast<uint8_t>(value >> 8);
  record[9] = static_cast<uint8_t>(value);
  return TunnelRecord(record, false);
}

bool ZkUCBCamera::eHDRGate(const char* function, const char* control) {
  if (IseHDRSupported()) return true;
  LogError("[{}][{}] {} is not supported on this device.", function, __LINE__, control);
  return false;
}

int ZkUCBCamera::ReadAtm(uint16_t reg, double& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeAtm(word);
  return 0;
}

int ZkUCBCamera::ReadRatio(uint16_t reg, int& value) {
  uint16_t word = 0;
  if (AP1302I2CRead(reg, word) != 0) return -1;
  value = DecodeRatio(word);
  return 0;
}

int ZkUCBCamera::ReadNumbers(uint16_t& word) { return AP1302I2CRead(kNumbers, word); }

int ZkUCBCamera::GeteHDRMode(int& value, int& autoFlag) {
  constexpr const char* kFunction = "ZkUCBCamera::GeteHDRMode";
  if (!eHDRGate(kFunction, kModeUnsupported)) return -1;
  uint16_t word = 0;
  if (AP1302I2CRead(keHDRMode, word) != 0) return -1;
  if (word != keHDRModes.begin()[0] && word != keHDRModes.begin()[1]) {
    LogError("[{}][{}] Invalid eHDR mode value: 0x{:04X}", kFunction, __LINE__, word);
    return -1;
  }
  value = word == keHDRModes.begin()[0] ? 0 : 1;
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SeteHDRMode(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRMode";
  if (!eHDRGate(kFunction, kModeUnsupported)) return -1;
  if (!CheckRange(value, 0, 1, "eHDR Mode", kFunction, __LINE__)) return -1;
  return AP1302I2CWrite(keHDRMode, keHDRModes.begin()[value]);
}

int ZkUCBCamera::GeteHDRMinimum(int& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRMinimum", kMinimumUnsupported)) return -1;
  uint16_t word = 0;
  if (ReadNumbers(word) != 0) return -1;
  value = MinimumNumber(word);
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SeteHDRMinimum(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRMinimum";
  if (!eHDRGate(kFunction, kMinimumUnsupported)) return -1;
  uint16_t word = 0;
  if (ReadNumbers(word) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Min Number", kFunction, __LINE__)) return -1;
  if (value > MaximumNumber(word)) {
    LogError("[{}][{}] eHDR Exposure Min Number can't set value {} upper than eHDR Exposure Max Number value {}",
             kFunction, __LINE__, value, MaximumNumber(word));
    return -1;
  }
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((word & ~0x07) | value));
}

int ZkUCBCamera::GeteHDRMaximum(int& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRMaximum", kMaximumUnsupported)) return -1;
  uint16_t word = 0;
  if (ReadNumbers(word) != 0) return -1;
  value = MaximumNumber(word);
  autoFlag = 0;
  return 0;
}

int ZkUCBCamera::SeteHDRMaximum(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRMaximum";
  if (!eHDRGate(kFunction, kMaximumUnsupported)) return -1;
  uint16_t word = 0;
  if (ReadNumbers(word) != 0) return -1;
  if (!CheckRange(value, 1, 4, "eHDR Exposure Max Number", kFunction, __LINE__)) return -1;
  if (value < MinimumNumber(word)) {
    LogError("[{}][{}] eHDR Exposure Max Number can't set value {} lower than eHDR Exposure Min Number value {}",
             kFunction, __LINE__, value, MinimumNumber(word));
    return -1;
  }
  return AP1302I2CWrite(kNumbers, static_cast<uint16_t>((word & ~(0x07 << 3)) | value << 3));
}

int ZkUCBCamera::GeteHDRRatioMin(int& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRRatioMin", kRatioMinUnsupported)) return -1;
  autoFlag = 0;
  return ReadRatio(kRatioMin, value);
}

int ZkUCBCamera::SeteHDRRatioMin(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRRatioMin";
  if (!eHDRGate(kFunction, kRatioMinUnsupported)) return -1;
  if (!CheckRange(value, 1, 128, "eHDR Ratio Min", kFunction, __LINE__)) return -1;
  int maximum = 0;
  if (ReadRatio(kRatioMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogError("[{}][{}] eHDR Ratio Min ({}) cannot exceed eHDR Ratio Max ({})", kFunction, __LINE__, value, maximum);
    return -1;
  }
  return AP1302I2CWrite(kRatioMin, EncodeRatio(value));
}

int ZkUCBCamera::GeteHDRRatioMax(int& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRRatioMax", kRatioMaxUnsupported)) return -1;
  autoFlag = 0;
  return ReadRatio(kRatioMax, value);
}

int ZkUCBCamera::SeteHDRRatioMax(int value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRRatioMax";
  if (!eHDRGate(kFunction, kRatioMaxUnsupported)) return -1;
  if (!CheckRange(value, 1, 128, "eHDR Ratio Max", kFunction, __LINE__)) return -1;
  int minimum = 0;
  if (ReadRatio(kRatioMin, minimum) != 0) return -1;
  if (value < minimum) {
    LogError("[{}][{}] eHDR Ratio Max ({}) cannot be less than eHDR Ratio Min ({})", kFunction, __LINE__, value,
             minimum);
    return -1;
  }
  return AP1302I2CWrite(kRatioMax, EncodeRatio(value));
}

int ZkUCBCamera::GeteHDRAtmWeight(double& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRAtmWeight", kAtmWeightUnsupported)) return -1;
  autoFlag = 0;
  return ReadAtm(kAtmWeight, value);
}

int ZkUCBCamera::SeteHDRAtmWeight(double value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRAtmWeight";
  if (!eHDRGate(kFunction, kAtmWeightUnsupported)) return -1;
  if (!CheckRange(value, 0.0, 4.0, "eHDR ATM Weight", kFunction, __LINE__)) return -1;
  double maximum = 0;
  if (ReadAtm(kAtmMax, maximum) != 0) return -1;
  if (value > maximum) {
    LogError("[{}][{}]eHDR ATM Weight ({}) cannot exceed eHDR ATM Max ({})", kFunction, __LINE__, value, maximum);
    return -1;
  }
  return AP1302I2CWrite(kAtmWeight, EncodeAtm(value));
}

int ZkUCBCamera::GeteHDRAtmMax(double& value, int& autoFlag) {
  if (!eHDRGate("ZkUCBCamera::GeteHDRAtmMax", kAtmMaxUnsupported)) return -1;
  autoFlag = 0;
  return ReadAtm(kAtmMax, value);
}

int ZkUCBCamera::SeteHDRAtmMax(double value) {
  constexpr const char* kFunction = "ZkUCBCamera::SeteHDRAtmMax";
  if (!eHDRGate(kFunction, kAtmMaxUnsupported)) return -1;
  if (!CheckRange(value, 1.0, 8.0, "eHDR ATM Max", kFunction, __LINE__)) return -1;
  double weight = 0;
  if (ReadAtm(kAtmWeight, weight) != 0) return -1;
  if (value < weight) {
    LogError("[{}][{}] eHDR ATM Max ({}) cannot be less than eHDR ATM Weight ({})", kFunction, __LINE__, value, weight);
    return -1;
  }
  return AP1302I2CWrite(kAtmMax, EncodeAtm(value));
}
