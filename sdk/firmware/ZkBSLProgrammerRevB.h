// The programmer of the microcontroller modules' second bootloader protocol: framed packets with a CRC-16 over the
// I2C tunnel, ping, properties, region erase, memory write and read-back, execute and the erase of all flash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "BinInfo.h"
#include "GiveUpRetry.h"
#include "zelkorsdk.h"

class ZkZelkorCamera;

// Made afresh for each operation by the firmware object whose fields it points into; the caller serialises.
class ZkBSLProgrammerRevB {
 public:
  ZkBSLProgrammerRevB(ZkZelkorCamera* camera, uint8_t mcuI2CAddress, std::vector<uint8_t>* image, BinInfo* binInfo,
                      uint32_t* productInfoAddr, uint32_t* productInfoLen, uint32_t* calibrationAddr,
                      uint32_t* calibrationLen, int* imageType);

  // Where the bootloader answers when it does not at the microcontroller's own address.
  static constexpr uint8_t kDefaultAddress = 0x10;

  ZK_UPGRADE_RESULT UpdateSensorFirmwareRevB(std::function<void(int)> progress);
  int FlashSectionRevB(int region, bool fromFile);
  // Leaves the bootloader-mode byte at 1.
  int FlashEraseAllUnsecure();

  int InitBSLModeRevB();
  int PingDevice();
  int GetSystemDeviceId();
  int GetBSLVersion();
  int GetMaxPacketSize();
  int RunCommandPack(const std::vector<uint8_t>& header, uint32_t p1, uint32_t p2, bool longWait);
  int CheckCommand(int frameLength, const uint8_t* frame);
  int SendAckByBSL();
  int EraseRegionByKind(int kind);
  int EraseFlashRegionRevB(uint32_t start, uint32_t byteCount);
  int StartReadMemoryByBSL(uint32_t address, uint32_t byteCount);
  int ReadMemoryChunkByBSL(uint32_t count, std::vector<uint8_t>& crcInput, std::vector<uint8_t>& frame);
  int FinishReadMemoryByBSL();
  int ReadMemory(uint32_t address, uint32_t count, uint8_t* out);
  int VerifyData(uint32_t address, uint32_t length, const uint8_t* expected, std::function<void(int)> progress,
                 int progressFrom, int progressTo);
  int ProgramSectionRevB(uint32_t address, uint32_t length, std::size_t fileOffset, std::function<void(int)> progress,
                         int progressFrom, int progressTo);
  int ExecuteDevice();
  int FlashEraseAllUnsecureCommand();
  int ReadI2CBytes(uint16_t count, uint8_t* out);
  void ComputeCrc16(uint32_t length, const uint8_t* data, uint8_t* out2);

 private:
  // What a transaction logs when its acknowledgement or response is wrong.
  enum class Messages { kCommand, kDeviceId, kPlain };

  // A frame of `type` with `payload`: start byte, type, length, CRC-16, payload.
  std::vector<uint8_t> Frame(uint8_t type, const std::vector<uint8_t>& payload);
  // Writes a frame (its start byte as the register address) in up to three attempts at `address`.
  int WriteFrame(const std::vector<uint8_t>& frame, uint8_t address, const char* function);
  // Write, wait, acknowledgement, response check, the host's acknowledgement; `value` takes the response's value.
  int Transaction(const std::vector<uint8_t>& frame, uint32_t waitMs, Messages messages, const char* function,
                  uint32_t* value = nullptr);
  int GetProperty(uint32_t property, Messages messages, const char* function, uint32_t* value);
  int ReadFrom(uint8_t address, uint16_t count, uint8_t* out);
  // Erases the control and firmware ranges of an upgrade (the gap too unless it is kept) up to the calibration block;
  // -7 after its line.
  int CleanForUpgrade(bool keepGap);
  // Programs and verifies the control part, around the gap when it is kept (the part then reaches past the gap); -8
  // or -9.
  int WriteControl(bool keepGap, const std::function<void(int)>& progress);
  // Reads a range back against `image` from `fileOffset`; logs the device name on failure.
  int VerifyImage(uint32_t address, uint32_t length, std::size_t fileOffset, const std::function<void(int)>& progress,
                  int from, int to, const char* function);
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
  int maxPacketSize = 0;
  int* imageType;
  GiveUpRetry retry;  // begun once an erase frame has gone out
};
