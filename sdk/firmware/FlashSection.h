// Where a section write of the module programmers finds its flash range and its data in the loaded bytes.
#pragma once

#include <cstdint>
#include <optional>

#include "BinInfo.h"

struct FlashSection {
  uint32_t address;
  uint32_t length;
  uint64_t fileOffset;
  const char* name;  // for the erase's message
};

// Region 1 the calibration block (the file's section, or a block built in memory at offset 0), region 2 the
// product information; none for any other region.
std::optional<FlashSection> SectionOf(int region, bool fromFile, const BinInfo& binInfo, uint32_t productInfoAddr,
                                      uint32_t productInfoLen, uint32_t calibrationAddr, uint32_t calibrationLen);
