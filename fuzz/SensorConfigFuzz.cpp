// Fuzz target: the sensor-configuration decoder over a dump file holding the input, with a configuration whose
// product lists give names of both layouts a family.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <unistd.h>

#include "zelkorsdk.h"

namespace {

// A folder per process holding the configuration, the dump and the decoded document; removed when the process ends.
class Workspace {
 public:
  // The folder name carries the process id, so parallel fuzzing processes never share a
  // configuration or a dump. The environment variable is overwritten here, on the first input,
  // before the first decode runs.
  Workspace()
      : folder_(std::filesystem::temp_directory_path() / ("zk-sensor-config-fuzz-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
    // Each of the three family sections lists a single product name, so both layouts named in the
    // decoder's configuration are reachable.
    std::ofstream(folder_ / "ZkConfig.conf") << "[UCA]\nproducts = A\n[UCB]\nproducts = B\n[KORC]\nproducts = C\n";
    setenv("ZELKORSDK_CONFIG_PATH", folder_.c_str(), 1);
  }
  // The error_code overload keeps a failed removal from throwing while statics are destroyed at
  // exit.
  ~Workspace() {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  // Every input truncates and rewrites the same file. The stream is destroyed after the path
  // string is built, so the bytes are flushed before the caller hands the path to the decoder.
  std::string Dump(const uint8_t* data, size_t size) const {
    std::ofstream file(folder_ / "dump.bin", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return (folder_ / "dump.bin").string();
  }
  std::string Json() const { return (folder_ / "out.json").string(); }

 private:
  std::filesystem::path folder_;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "sensor-config fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static const Workspace workspace;
  // The previous input's JSON is removed first, so the existence check after a failed decode
  // reflects only this input.
  std::filesystem::remove(workspace.Json());
  const int result = ZkDecodeSensorConfig(workspace.Dump(data, size), workspace.Json());
  if (result == -1) {
    if (std::filesystem::exists(workspace.Json())) Fail("a failed decode wrote the JSON file");
    return 0;
  }
  if (result != 0) Fail("a result other than 0 or -1");
  std::ifstream file(workspace.Json(), std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  rapidjson::Document document;
  // Encoding validation makes invalid UTF-8 in the written JSON a parse error, which aborts.
  document.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
  if (document.HasParseError()) Fail(rapidjson::GetParseError_En(document.GetParseError()));
  // A decode reported as successful must yield an object that has at least a ProductName member.
  if (!document.IsObject() || !document.HasMember("ProductName")) Fail("the document lacks its members");
  return 0;
}
