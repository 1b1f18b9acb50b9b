// The sections' places in flash and in the loaded file.
#include "FlashSection.h"

std::optional<FlashSection> SectionOf(int region, bool fromFile, const BinInfo& binInfo, uint32_t productInfoAddr,
                                      uint32_t productInfoLen, uint32_t calibrationAddr, uint32_t calibrationLen) {
  const uint64_t productData = 20ull + binInfo.controlLen + binInfo.bootdataLen + 8;
  if (region == 2) return FlashSection{productInfoAddr, productInfoLen, productData, "product information"};
  if (region != 1) return std::nullopt;
  const uint64_t calibrationData = fromFile ? productData + productInfoLen + 8 : 0;
  return FlashSection{calibrationAddr, calibrationLen, calibrationData, "calibration"};
}
