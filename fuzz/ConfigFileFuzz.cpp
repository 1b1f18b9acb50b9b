// Fuzz target: the INI-like configuration reader over a file holding the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "core/ConfigFile.h"
#include "core/ConfigMap.h"
#include "zelkorsdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static FuzzInputFile input("zk-config-fuzz.conf");
  ConfigMap config;
  LoadConfigFile(input.Write(data, size), config);
  // Every section the reader stored must be readable back.
  for (const std::string& section : config.Sections()) config.Get(section, "products");
  return 0;
}
