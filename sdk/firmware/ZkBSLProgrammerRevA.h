// The programmer of the microcontroller modules' first bootloader protocol: packets with a CRC-32 over the I2C
// tunnel, unlock, range erase, program, standalone verification and the start of the application.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "BinInfo.h"
#include "GiveUpRetry.h"
#include "core/LogSite.h"
#include "zelkorsdk.h"

class ZkZelkorCamera;

// Made afresh for each operation by the firmware object whose fields it points into; the caller serialises.
class ZkBSLProgrammerRevA {
 public:
  ZkBSLProgrammerRevA(ZkZelkorCamera* camera, uint8_t mcuI2CAddress, std::vector<uint8_t>* image, BinInfo* binInfo,
                      uint32_t* productInfoAddr, uint32_t* productInfoLen, uint32_t* calibrationAddr,
                      uint32_t* calibrationLen, int* bslMode, int* imageType);

  ZK_UPGRADE_RESULT UpdateSensorFirmwareRevA(std::function<void(int)> progress);
  // Region 1 the calibration block (from the file, or the block `image` holds alone), region 2 the product
  // information; 0 or -1.
  int FlashSectionRevA(int region, bool fromFile);

  int CleanSensorFirmwareRevA(int region);
  int ProgramSectionRevA(uint32_t address, uint32_t length, std::size_t fileOffset, std::function<void(int)> progress,
                         int progressFrom, int progressTo);
  bool VerifySectionRevA(uint32_t address, uint32_t length, std::size_t fileOffset, bool logErrors);
  int CheckDriver();
  int CheckDriverForUsb();
  int CheckDriverForMipi();
  int EnterBSLMode();
  int RetryEnterBSLMode();
  int ResetBSLModeToZero();
  bool IsBootloaderReady();
  int SendConnectionCommand();
  int ReadI2CBytes(uint16_t reg, uint16_t count, uint8_t* out);
  int ReadResponse(uint16_t reg, std::vector<uint8_t>& out);
  void ComputeCrc32(uint32_t length, const uint8_t* data, uint8_t* out4);
  std::vector<uint8_t> BuildVerificationPacket(uint32_t address, uint32_t length);

 private:
  // A packet of `command` and `data` with its header, length and CRC.
  std::vector<uint8_t> Packet(uint8_t command, const std::vector<uint8_t>& data);
  // The packet's first two bytes as the register address, the rest as data; the last attempt's result.
  int WritePacket(const std::vector<uint8_t>& packet);
  // Writes a packet whose acknowledgement judges it: false only when the write gave up waiting for the bus.
  bool PacketSent(const std::vector<uint8_t>& packet);
  // Reads the one-byte acknowledgement answering `reg`; -1 when the read fails.
  int ReadAck(uint16_t reg, uint8_t& ack);
  // The acknowledgement and a passing core response to `reg`; a refusal logs the device name with `line`.
  int CheckCoreReply(uint16_t reg, LogSite site);
  // Verifies a part in 64 KiB pieces.
  bool VerifyInPieces(uint32_t address, uint32_t length, std::size_t fileOffset);
  // Leaves the bootloader: the start packet when the connection command entered it, then the mode byte 0 whether or
  // not that packet was written, so that a verified image runs; -1 when the start packet cannot be written, or when
  // without it the mode byte, then the only way out, was not written.
  int LeaveBootloader();
  bool RangeInImage(std::size_t fileOffset, uint32_t length) const;
  const std::string& DeviceName() const;

  ZkZelkorCamera* camera;
  uint8_t mcuI2CAddress;
  std::vector<uint8_t>* image;
  BinInfo* binInfo;
  uint32_t* productInfoAddr;
  uint32_t* productInfoLen;
  uint32_t* calibrationAddr;
  uint32_t* calibrationLen;
  int* bslMode;
  int* imageType;
  GiveUpRetry retry;  // begun once the erase packet is written
};
