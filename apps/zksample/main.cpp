// Sample host: drives the SDK through its exported interface.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>

#include <zelkorsdk.h>

#include "ConfigFile.h"
#include "PlatformCameraListWin.h"

namespace {

struct Options {
  int logLevel = ZK_LOG_LEVEL_INFO;
  std::string logFolder;
};

void PrintUsage() {
  std::cout << "usage: zksample [--log-level 0-6] [--log-file FOLDER]\n";
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--log-level") {
      char* end = nullptr;
      options.logLevel = static_cast<int>(std::strtol(value.c_str(), &end, 10));
      if (*end != '\0' || options.logLevel < ZK_LOG_LEVEL_TRACE || options.logLevel > ZK_LOG_LEVEL_OFF) return false;
    } else if (option == "--log-file") {
      options.logFolder = value;
    } else {
      return false;
    }
  }
  return true;
}

const char* ProductName(ZK_CAMERA_PRODUCT_TYPE type) {
  switch (type) {
    case ZK_CAMERA_PRODUCT_TYPE_GENERIC: return "generic";
    case ZK_CAMERA_PRODUCT_TYPE_UCA: return "UCA";
    case ZK_CAMERA_PRODUCT_TYPE_UCB: return "UCB";
    case ZK_CAMERA_PRODUCT_TYPE_UCC: return "UCC";
    case ZK_CAMERA_PRODUCT_TYPE_RECOVERY: return "recovery";
    default: return "none";
  }
}

ConfigMap LoadConfiguration() {
  ConfigMap config;
  const std::string path = FindConfigFile(GetConfigFileCandidates("ZkConfig"));
  if (!path.empty() && LoadConfigFile(path, config) == 0) {
    std::cout << "configuration: " << path << "\n";
    for (const std::string& section : config.Sections()) {
      std::cout << "  [" << section << "] products:";
      for (const std::string& product : config.Get(section, "products")) std::cout << " \"" << product << "\"";
      std::cout << "\n";
    }
  }
  return config;
}

void ListCameras(const ConfigMap& config) {
  PlatformCameraListWin devices(config);
  std::vector<ZkDeviceInfo> list;
  devices.GetCameraDeviceList(list);
  std::cout << list.size() << " camera(s)\n";
  for (const ZkDeviceInfo& info : list) {
    std::cout << "  [" << info.index << "] " << info.deviceName << " (" << ProductName(info.productType) << ")\n"
              << "      hardware id " << info.hardwareId << ", vid 0x" << std::hex << std::setfill('0') << std::setw(4)
              << info.vid << ", pid 0x" << std::setw(4) << info.pid << std::dec << std::setfill(' ') << "\n"
              << "      serial \"" << info.serialNumber << "\", location \"" << info.locationPath << "\"\n"
              << "      link " << info.path << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    PrintUsage();
    return 2;
  }
  ZkSetLogLevel(static_cast<ZK_LOG_LEVEL>(options.logLevel));
  if (!options.logFolder.empty() && ZkSetLogFile(options.logFolder) != 0) return 1;
  HelloZelkorSDK();
  ListCameras(LoadConfiguration());
  return 0;
}
