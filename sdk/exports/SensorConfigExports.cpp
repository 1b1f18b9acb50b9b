// The sensor-configuration exports: a module camera's dump to a file, and a dump file decoded into JSON.
#include <fstream>
#include <istream>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "CameraGuards.h"
#include "core/RegularFile.h"
#include "families/ZkSensorConfigDecoder.h"
#include "families/ZkZelkorCamera.h"

namespace {

constexpr char kDecode[] = "ZkDecodeSensorConfig";

// The field's bytes up to the first zero byte, all of them when none is.
std::string FieldText(const std::string& bytes, std::size_t offset, std::size_t size) {
  const std::string field = bytes.substr(offset, size);
  return field.substr(0, field.find('\0'));
}

// The JSON text of the dump whose head is `head` and whose records follow in `records`.
std::string DecodeToJson(const std::string& head, std::istream& records) {
  ZkSensorConfigDecoder decoder;
  const std::string name = FieldText(head, 0, ZkSensorConfigDecoder::kNameSize);
  decoder.SetProductName(name);
  ZkSensorConfigDecoder::FieldIndex index;
  ZkSensorConfigDecoder::GroupFieldsByAddress(ZkSensorConfigDecoder::GroupsOfFamily(decoder.FindSensorType(name)),
                                              index);
  rapidjson::Document document(&decoder.Allocator());
  decoder.BuildJson(document, records, index);
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// A dump that cannot be read: its line, and the export's failure.
int DumpUnreadable() {
  LogErrorAt(kDecode, "Fail to read the sensor binary config file. Please ensure the config path is correct.");
  return -1;
}

}  // namespace

int ZkExportSensorConfig(std::shared_ptr<ZkCamera> camera, std::string path) {
  return OnCamera<ZkZelkorCamera>(camera, "ZkExportSensorConfig",
                                  [&](ZkZelkorCamera& c) { return c.ExportSensorConfig(std::move(path)); });
}

int ZkDecodeSensorConfig(std::string binaryPath, std::string jsonPath) {
  // The dump is decoded before the JSON path is opened, so naming one file twice decodes it first. Its records are
  // read one after the other from the file, never the whole file at once: the records of any length of file take
  // no more memory than the registers they name.
  std::ifstream dump;
  if (IsRegularFile(binaryPath)) dump.open(binaryPath, std::ios::binary);
  std::string head(ZkSensorConfigDecoder::kHeaderSize, '\0');
  if (!dump.read(head.data(), static_cast<std::streamsize>(head.size()))) return DumpUnreadable();
  const std::string json = DecodeToJson(head, dump);
  if (dump.bad()) return DumpUnreadable();
  dump.close();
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
