// Results of the FX3 download routines and their names.
#pragma once

#include <array>
#include <string>

enum class FX3DownloadStatus : int {
  SUCCESS = 0,
  FAILED = 1,                       // a transfer failed, or a RAM read-back differed three times
  INVALID_MEDIA_TYPE = 2,           // media not 1, 2 or 3
  INVALID_FWSIGNATURE = 3,          // a RAM image not beginning with "CY"
  DEVICE_CREATE_FAILED = 4,         // never produced
  INCORRECT_IMAGE_LENGTH = 5,       // a section past the image's end, or an image larger than its medium addresses
  INVALID_FILE = 6,                 // the file cannot be opened, is empty or too large to read
  SPI_FLASH_ERASE_FAILED = 7,       // a SPI sector erase failed or never finished
  CORRUPT_FIRMWARE_IMAGE_FILE = 8,  // a RAM chunk longer than the whole image, or an entry in no section
  I2C_EEPROM_UNKNOWN_SIZE = 9,      // no EEPROM size code 2 to 7
};

// Indexed by the status.
extern const std::array<std::string, 10> FX3DownloadStatusNames;
