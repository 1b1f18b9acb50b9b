// The head of a microcontroller module's firmware file.
#pragma once

#include <cstddef>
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

// The file's layout around the head: the control part follows it; each optional section opens with its address and
// length, two u32.
inline constexpr std::size_t kControlOffset = sizeof(BinInfo);
inline constexpr uint64_t kSectionHead = 8;
