// The sensor binary config file: a module's configuration words with the device's name and the SDK version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ZkZelkorCamera;

// Layout: 20 bytes of device name (zero-padded, cut at 20), 15 bytes of SDK version text (zero-padded), then one
// 4-byte record per word: the register little-endian, then its two bytes as the device returned them.
namespace SensorBinaryConfig {

// A word to dump: the device it is read from and its register.
struct DumpWord {
  uint8_t i2cAddress;
  uint16_t reg;
};

// Writes the file at `path` with a record for each of `words`, read in order; 0 when the whole file was written,
// else -1 (after an error line tagged `function` when the file fails; a failed read reports itself).
int Write(ZkZelkorCamera& camera, const char* function, const std::string& path, const std::vector<DumpWord>& words);

}  // namespace SensorBinaryConfig
