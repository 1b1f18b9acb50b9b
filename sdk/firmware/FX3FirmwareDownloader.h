// The download routines of an open FX3 boot device: file reading, the boot-image walk into RAM, EEPROM paging, SPI
// erase and write, and the vendor requests themselves.
#pragma once

#include <cstdint>
#include <functional>

#include <windows.h>
#include <CyAPI.h>

#include "FX3DownloadStatus.h"

// The largest file a download reads. A SPI flash image is the largest an FX3 takes: its 16-bit page number reaches
// 16 MiB; a RAM image (512 KiB of RAM) and an I2C EEPROM image (eight devices of 64 KiB) are far smaller. Twice that
// leaves an image somewhat too long for its medium to the download's own length checks.
inline constexpr uint64_t kMaxFX3ImageSize = 32ull << 20;

// Works on the caller's open library device; the caller serialises. Progress goes to the callable, when set, on the
// calling thread.
class FX3FirmwareDownloader {
 public:
  struct Request {
    uint8_t* data;
    uint8_t code;
    uint16_t value;
    uint16_t index;
    int32_t length;
    bool deviceToHost;
  };

  explicit FX3FirmwareDownloader(CCyUSBDevice& device) : device_(device) {}

  // What DownloadFirmware into RAM returns for the file at `path` when every transfer succeeds, found without a
  // device: the file's read and the whole walk of its sections and its entry.
  static FX3DownloadStatus CheckRamFirmware(const char* path);
  // Media 1 RAM, 2 I2C EEPROM, 3 SPI flash.
  FX3DownloadStatus DownloadFirmware(const char* path, int media, std::function<void(int)> progress);
  FX3DownloadStatus DownloadToRam(const uint8_t* image, int size, uint8_t request, std::function<void(int)> progress);
  FX3DownloadStatus DownloadToI2CEeprom(const uint8_t* image, int size, uint8_t request,
                                        std::function<void(int)> progress);
  FX3DownloadStatus DownloadToSpiFlash(const uint8_t* image, unsigned int size, uint8_t request,
                                       std::function<void(int)> progress);
  // 0 erased (the busy status read back 0), 1 failed or still busy after the poll bound.
  int EraseSpiFlashSector(unsigned int sector, uint8_t request);
  // Pieces of at most 0xFFFF bytes; false at the first failed transfer, or one that moved no bytes.
  bool VendorRequest(const Request& request);

 private:
  CCyUSBDevice& device_;
};
