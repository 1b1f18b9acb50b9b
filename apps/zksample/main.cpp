// Sample host: drives the SDK through its exported interface.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <zelkorsdk.h>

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

// The first ZkConfig.conf of the folders the SDK searches that a host can see from here.
std::string FindConfiguration() {
  const char* folder = std::getenv("ZELKORSDK_CONFIG_PATH");
  for (const std::string& candidate : {folder ? std::string(folder) + "/ZkConfig.conf" : std::string(),
                                       std::string("config/ZkConfig.conf"), std::string("ZkConfig.conf")}) {
    std::error_code error;
    if (!candidate.empty() && std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

void PrintConfiguration() {
  const std::string path = FindConfiguration();
  if (path.empty()) {
    std::cout << "configuration: none found; every camera counts as generic\n";
    return;
  }
  std::cout << "configuration: " << path << "\n";
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() != '/') std::cout << "  " << line << "\n";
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
  PrintConfiguration();
  return 0;
}
