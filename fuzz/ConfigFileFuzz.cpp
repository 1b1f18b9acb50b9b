// Fuzz target: the INI-like configuration reader over a file holding the input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "ConfigFile.h"
#include "ConfigMap.h"
#include "zelkorsdk.h"

namespace {

// One file per process, so parallel fuzzing jobs do not share it; removed when the process ends.
class InputFile {
 public:
  InputFile()
      : path_((std::filesystem::temp_directory_path() / ("zk-config-fuzz-" + std::to_string(getpid()) + ".conf"))
                  .string()) {}
  ~InputFile() {
    std::error_code error;
    std::filesystem::remove(path_, error);
  }
  const std::string& Write(const uint8_t* data, size_t size) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static InputFile input;
  ConfigMap config;
  LoadConfigFile(input.Write(data, size), config);
  // Every section the reader stored must be readable back.
  for (const std::string& section : config.Sections()) config.Get(section, "products");
  return 0;
}
