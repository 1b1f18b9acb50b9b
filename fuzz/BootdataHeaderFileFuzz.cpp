// Fuzz target: the two boot-data header file readers over a file holding the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzInputFile.h"
#include "zelkorsdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  static FuzzInputFile input("zk-header-file-fuzz.bin");
  const std::string& path = input.Write(data, size);
  std::unique_ptr<ZkHeaderV2> v2;
  std::unique_ptr<ZkHeaderV3> v3;
  // A success always carries its version byte.
  if (ZkGetBootdataHeaderV2FromFile(path, v2) == 0 && v2->headerVersion != 2) std::abort();
  if (ZkGetBootdataHeaderV3FromFile(path, v3) == 0 && v3->headerVersion != 3) std::abort();
  return 0;
}
