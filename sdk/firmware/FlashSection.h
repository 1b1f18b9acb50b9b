// Where a section write of the module programmers finds its flash range and its data in the loaded bytes, and the
// steps that open such a write with either bootloader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BinInfo.h"
#include "core/LogSite.h"
#include "zelkorsdk.h"

class ZkZelkorCamera;

struct FlashSection {
  uint32_t address;
  uint32_t length;
  std::size_t fileOffset;
  const char* name;  // for the erase's message
};

// The loaded file's fields a section is found from.
struct SectionFields {
  const BinInfo& binInfo;
  uint32_t productInfoAddr;
  uint32_t productInfoLen;
  uint32_t calibrationAddr;
  uint32_t calibrationLen;
  std::size_t imageSize;  // of the loaded bytes
};

// A programmer's first two steps of a section write: entering its bootloader and erasing the section's range (the
// region's number given), each 0 or negative; an erase's failure is logged under `function` with `deviceName`.
struct SectionOpening {
  std::function<int()> enter;
  std::function<int(int region)> erase;
  const char* function;
  const std::string& deviceName;
};

// Region 1 the calibration block (the file's section, or a block built in memory at offset 0), region 2 the product
// information, once the bootloader is entered and the range erased; none for any other region (before any step),
// after a failed step, or when the section's data would start past the loaded bytes. `gaveUp` tells whether the
// failed step gave up waiting for the module bus.
std::optional<FlashSection> OpenSection(int region, bool fromFile, const SectionFields& fields,
                                        const SectionOpening& opening, bool& gaveUp);

// Writes the bootloader-mode byte 0, which sends the module back to its application; false, after a line at `site`,
// when the bridge did not take it.
bool ClearBootloaderMode(ZkZelkorCamera& camera, LogSite site);

// Ends an upgrade whose steps before the erase gave up waiting for the module bus: the module is sent back to its
// application and -1 returned after a line at `function`, and another when the mode byte was not written; the flash
// is untouched.
ZK_UPGRADE_RESULT LeaveAfterBusGiveUp(ZkZelkorCamera& camera, const char* function);
