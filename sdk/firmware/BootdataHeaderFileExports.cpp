// The boot-data header exports that read a header from a file: a module's EEPROM image or a microcontroller
// module's firmware file, whose boot-data part opens with the header.
#include <fstream>
#include <memory>
#include <string>

#include "BinInfo.h"
#include "Logger.h"
#include "RegularFile.h"
#include "zelkorsdk.h"

namespace {

// Reads sizeof(Record) bytes into a new zero-filled `record`; false on a short read (the record keeps its bytes).
template <class Record>
bool ReadRecord(std::ifstream& file, std::unique_ptr<Record>& record) {
  record = std::make_unique<Record>();
  return static_cast<bool>(file.read(reinterpret_cast<char*>(record.get()), sizeof(Record)));
}

bool OpenBootdataFile(std::ifstream& file, const std::string& path, LogSite site) {
  if (IsRegularFile(path)) file.open(path, std::ios::binary);
  if (!file.is_open()) LogErrorAt(site, "Open Bootdata File Fail! binfile path={}", path);
  return file.is_open();
}

}  // namespace

int ZkGetBootdataHeaderV2FromFile(std::string path, std::unique_ptr<ZkHeaderV2>& header) {
  constexpr const char* kName = "ZkGetBootdataHeaderV2FromFile";
  std::ifstream file;
  if (!OpenBootdataFile(file, path, kName)) return -1;
  if (!ReadRecord(file, header)) {
    LogErrorAt(kName, "Failed to read header from file");
    return -1;
  }
  if (header->headerVersion != 2) {
    LogWarnAt(kName, "Invalid header version: {}", header->headerVersion);
    return -1;
  }
  LogDebugAt(kName, "Valid ZkHeaderV2 found");
  return 0;
}

// An EEPROM image carries the header at offset 0; a firmware file after its BinInfo and control part.
int ZkGetBootdataHeaderV3FromFile(std::string path, std::unique_ptr<ZkHeaderV3>& header) {
  constexpr const char* kName = "ZkGetBootdataHeaderV3FromFile";
  std::ifstream file;
  if (!OpenBootdataFile(file, path, kName)) return -1;
  if (!ReadRecord(file, header)) {
    LogErrorAt(kName, "Failed to read header from file");
    return -1;
  }
  if (header->headerVersion == 3) {
    LogDebugAt(kName, "Valid ZkHeaderV3 found");
    return 0;
  }
  LogDebugAt(kName, "Not a valid KORB ZkHeaderV3, trying KORA format");
  file.close();
  if (!OpenBootdataFile(file, path, kName)) return -1;
  BinInfo info{};
  if (!file.read(reinterpret_cast<char*>(&info), sizeof info)) {
    LogErrorAt(kName, "Failed to read BinInfo");
    return -1;
  }
  LogDebugAt(kName, "Bin file version: {}.{}.{}.{}", info.version[0], info.version[1], info.version[2],
             info.version[3]);
  if (!file.seekg(static_cast<std::streamoff>(info.controlLen), std::ios::cur)) {
    LogErrorAt(kName, "Failed to seek to header position");
    return -1;
  }
  if (!file.read(reinterpret_cast<char*>(header.get()), sizeof(ZkHeaderV3))) {
    LogErrorAt(kName, "Failed to read header");
    return -1;
  }
  if (header->headerVersion != 3) {
    LogWarnAt(kName, "Invalid header version: {}", header->headerVersion);
    return -1;
  }
  return 0;
}
