// The head of a microcontroller module's firmware file.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct BinInfo {
  uint8_t version[4];
  uint32_t controlAddr;
  uint32_t controlLen;
  uint32_t bootdataAddr;
  uint32_t bootdataLen;
};
#pragma pack(pop)
static_assert(sizeof(BinInfo) == 20);
