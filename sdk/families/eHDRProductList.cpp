// The eHDR-capable models, by product identifier.
#include "eHDRProductList.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 29> kProducts = {
    "0821", "0822", "0823", "0824", "0825", "0826", "0827", "0828", "0829", "082a",
    "082b", "082c", "0831", "0832", "0833", "0834", "0835", "0836", "0837", "0838",
    "0841", "0842", "0843", "0844", "0845", "0846", "0851", "0852", "0853",
};

}  // namespace

bool IseHDRSupportedPID(const std::string& pid) {
  return std::find(kProducts.begin(), kProducts.end(), pid) != kProducts.end();
}
