// The boot-data header a sensor module stores at the start of its boot-data store, as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <winsim/Blob.h>

namespace winsim {

// The fields of a header; each layout takes the ones it has. Multi-byte numbers are stored little-endian.
struct SimBootHeader {
  uint8_t version = 3;  // 2: the 144-byte layout; any other: the 125-byte layout with this first byte
  uint16_t contentOffset = 0;
  std::string productName;  // NUL-padded to 64 bytes, cut there
  uint32_t contentLen = 0;
  uint32_t contentChecksum = 0;  // 16 bits in the 125-byte layout
  // The 125-byte layout.
  uint16_t sensorType = 0;
  std::array<uint16_t, 8> sensorFuseId{};  // each word stored big-endian
  std::array<uint8_t, 16> lensId{};
  std::optional<uint16_t> fixChecksum;  // none: the sum of bytes 0..100 modulo 65535
  std::array<uint8_t, 2> hbFwVersion{};
  uint16_t vendorFwVersion = 0;
  uint16_t customNumber = 0;
  std::array<uint8_t, 6> recordTime{};  // year, month, day, hour, minute, second
  uint16_t mipiDatarate = 0;
  // The 144-byte layout.
  uint8_t productVersion = 0;
  std::string headInfo;  // NUL-padded to 64 bytes, cut there
  uint8_t lensVersion = 0;
  uint8_t contentVersion = 0;
  uint16_t pllBootdataLen = 0;
};

// 144 bytes for version 2, else 125 bytes ending with the sum of bytes 0..122 modulo 65535.
Blob BootHeaderBytes(const SimBootHeader& header);

}  // namespace winsim
