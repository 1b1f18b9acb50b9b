// The microcontroller module's extended register space through the register tunnel, where its eHDR controls lie;
// and the bootloader-mode byte.
#include "ZkUCBCamera.h"

#include "ExtensionUnitSelectors.h"

namespace {

// Header values of each extended-space record: register width 4 in byte 1 and space 0xF0 in byte
// 2.
constexpr uint8_t kExtendedWidth = 4;
constexpr uint8_t kExtendedSpace = 0xF0;

// Byte 0 is the address shifted left with the low bit set for a read, so address 0x3C gives 0x79
// to read and 0x78 to write. The register goes high byte first into bytes 4 and 5, and byte 7
// holds 2.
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
  // With width 4 the data lies in bytes 8 and 9, high byte first, the same slots AP1302I2CWrite
  // fills.
  value = static_cast<uint16_t>(record[at] << 8 | record[at + 1]);
  return 0;
}

int ZkUCBCamera::AP1302I2CWrite(uint16_t reg, uint16_t value) {
  std::array<uint8_t, 512> record = ExtendedRecord(sensorI2CAddress, false, reg);
  record[8] = static_cast<uint8_t>(value >> 8);
  record[9] = static_cast<uint8_t>(value);
  return TunnelRecord(record, false);
}

// A single static descriptor is returned for every camera of this class.
const ZkZelkorCamera::eHDRFamily* ZkUCBCamera::eHDR() const {
  static constexpr eHDRFamily kFamily{"ZkUCBCamera", false,
                                      "[{}][{}]eHDR ATM Weight ({}) cannot exceed eHDR ATM Max ({})"};
  return &kFamily;
}
