// The eHDR-capable models, by product identifier: two built in, the others from the main configuration file.
#include "eHDRProductList.h"

#include <algorithm>
#include <vector>

#include "core/ConfigFile.h"
#include "core/Logger.h"

namespace {

std::vector<std::string> ReadProducts() {
  std::vector<std::string> products = {"0821", "0822"};
  ConfigMap config;
  const std::string path = FindConfigFile(GetConfigFileCandidates("ZkConfig"));
  if (!path.empty()) LoadConfigFile(path, config);
  const ConfigMap::Values& configured = config.Get("EHDR", "pids");
  products.insert(products.end(), configured.begin(), configured.end());
  return products;
}

}  // namespace

// The file's lines come after the list's initialisation, which a log callback reaching this list would wait for.
bool IseHDRSupportedPID(const std::string& pid) {
  const DeferredLines lines;
  static const std::vector<std::string> products = ReadProducts();
  return std::find(products.begin(), products.end(), pid) != products.end();
}
