// The sensor-configuration exports: a module camera's dump to a file, and a dump file decoded into JSON.
#include <fstream>
#include <sstream>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "CameraGuards.h"
#include "RegularFile.h"
#include "ZkSensorConfigDecoder.h"
#include "ZkZelkorCamera.h"

namespace {

constexpr char kDecode[] = "ZkDecodeSensorConfig";

// The whole file at `path`; false when it is not a regular file or a read fails before its end.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The field's bytes up to the first zero byte, all of them when none is.
std::string FieldText(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

std::string DecodeToJson(const std::string& dump) {
  ZkSensorConfigDecoder decoder;
  const std::string name = FieldText(dump, 0, ZkSensorConfigDecoder::kNameSize);
  decoder.SetProductName(name);
  ZkSensorConfigDecoder::FieldIndex index;
  ZkSensorConfigDecoder::GroupFieldsByAddress(ZkSensorConfigDecoder::GroupsOfFamily(decoder.FindSensorType(name)),
                                              index);
  rapidjson::Document document(&decoder.Allocator());
  std::istringstream records(dump.substr(ZkSensorConfigDecoder::kHeaderSize));
  decoder.BuildJson(document, records, index);
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

int ZkExportSensorConfig(std::shared_ptr<ZkCamera> camera, std::string path) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkExportSensorConfig",
                                  [&](ZkZelkorCamera& c) { return c.ExportSensorConfig(std::move(path)); });
}

int ZkDecodeSensorConfig(std::string binaryPath, std::string jsonPath) {
  // The dump is read whole before the JSON path is opened, so naming one file twice decodes it first.
  std::string dump;
  if (!ReadWholeFile(binaryPath, dump) || dump.size() < ZkSensorConfigDecoder::kHeaderSize) {
    LogErrorAt(kDecode, "Fail to read the sensor binary config file. Please ensure the config path is correct.");
    return -1;
  }
  const std::string json = DecodeToJson(dump);
  std::ofstream file(jsonPath, std::ios::trunc);
  if (!file.is_open()) {
    LogErrorAt(kDecode, "Fail to write the json file. Please ensure the json file path is correct.");
    return -1;
  }
  try {
    file.exceptions(std::ios::failbit | std::ios::badbit);
    file << json;
    file.close();
  } catch (const std::exception&) {
    LogErrorAt(kDecode, "Fail to write json file.");
    return -1;
  }
  return 0;
}
