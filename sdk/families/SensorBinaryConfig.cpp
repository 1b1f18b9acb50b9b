// The sensor binary config file, and the two families' dumps into it.
#include "SensorBinaryConfig.h"

#include <algorithm>
#include <array>
#include <exception>
#include <fstream>

#include "Logger.h"
#include "ZkSensorConfigDecoder.h"
#include "ZkUCACamera.h"
#include "ZkUCBCamera.h"

namespace {

using SensorBinaryConfig::DumpWord;

// Fixed-size text field: the text's bytes, zero-padded, cut at the field's size.
template <std::size_t Size>
std::array<char, Size> TextField(const std::string& text) {
  std::array<char, Size> field = {};
  std::copy_n(text.begin(), std::min(text.size(), Size), field.begin());
  return field;
}

// Writes the header and the records; false when a read fails.
bool WriteContents(ZkZelkorCamera& camera, std::ofstream& file, const std::vector<DumpWord>& words) {
  const auto name = TextField<ZkSensorConfigDecoder::kNameSize>(camera.DeviceInfo().deviceName);
  const auto version = TextField<ZkSensorConfigDecoder::kVersionSize>(ZK_VERSION_TEXT);
  file.write(name.data(), name.size());
  file.write(version.data(), version.size());
  for (const DumpWord& word : words) {
    std::array<uint8_t, 4> record = {static_cast<uint8_t>(word.reg & 0xFF), static_cast<uint8_t>(word.reg >> 8)};
    if (camera.GenericI2CRead(word.i2cAddress, 2, word.reg, 2, record.data() + 2) < 0) return false;
    file.write(reinterpret_cast<const char*>(record.data()), record.size());
  }
  return true;
}

// The UCB ranges, inclusive, in dump order: identity, controls, IMU controls, boot-data header, IMU magnetometer.
constexpr std::array<std::pair<uint16_t, uint16_t>, 5> kUCBRanges = {
    {{0x3000, 0x300A}, {0x3100, 0x318E}, {0x5000, 0x503E}, {0x4000, 0x414E}, {0x5100, 0x513E}}};

}  // namespace

int SensorBinaryConfig::Write(ZkZelkorCamera& camera, const char* function, const std::string& path,
                              const std::vector<DumpWord>& words) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    LogErrorAt(function, "Fail to write the sensor binary config file. Please ensure the config path is correct.");
    return -1;
  }
  try {
    file.exceptions(std::ios::failbit | std::ios::badbit);
    const bool complete = WriteContents(camera, file, words);
    file.close();
    return complete ? 0 : -1;
  } catch (const std::exception&) {
    LogErrorAt(function, "Fail to write binary file.");
    return -1;
  }
}

// Each word where a layout-A field begins, with the words its widest field covers and one more; header words from
// the boot-data EEPROM.
int ZkUCACamera::ExportSensorConfig(std::string path) {
  ZkSensorConfigDecoder::FieldIndex index;
  ZkSensorConfigDecoder::GroupFieldsByAddress(ZkSensorConfigDecoder::GroupsOfFamily("UCA"), index);
  std::vector<DumpWord> words;
  for (const auto& [word, fields] : index) {
    const FieldRef& widest = *std::max_element(fields.begin(), fields.end(),
                                               [](const FieldRef& a, const FieldRef& b) { return a.width < b.width; });
    const int extra = (widest.width - widest.topBit - 1) / 16;
    const uint8_t address = widest.group == "ISPHeader" ? bootdataI2CAddress : sensorI2CAddress;
    for (int v = word; v <= word + 2 * (extra + 1); v += 2) words.push_back({address, static_cast<uint16_t>(v)});
  }
  return SensorBinaryConfig::Write(*this, "ZkUCACamera::ExportSensorConfig", path, words);
}

int ZkUCBCamera::ExportSensorConfig(std::string path) {
  std::vector<DumpWord> words;
  for (const auto& [first, last] : kUCBRanges) {
    for (int reg = first; reg <= last; reg += 2) words.push_back({sensorI2CAddress, static_cast<uint16_t>(reg)});
  }
  return SensorBinaryConfig::Write(*this, "ZkUCBCamera::ExportSensorConfig", path, words);
}
