// The image sensor behind the AP1302.
#include "ImageSensor.h"

#include <stdexcept>

namespace winsim {

namespace {

constexpr uint32_t kChipId = 0x3000;
constexpr uint32_t kCustomerId = 0x31FE;
constexpr uint32_t kFuseTrigger = 0x304A;
constexpr uint32_t kFuseControl = 0x304C;
constexpr uint8_t kFuseTriggerBit = 0x10;  // bit 4, in the low byte
constexpr uint8_t kFuseEnableBit = 0x01;   // bit 8, in the high byte
// Sixteen-bit register addresses give 0x10000 byte cells.
constexpr uint32_t kSpace = 0x10000;

}  // namespace

ImageSensor::ImageSensor(const SimImageSensor& description) : RegisterMapDevice(2, kSpace, End::kWrap) {
  for (const auto& [at, bytes] : description.contents) {
    // The test is split so that at plus the size cannot overflow. An at equal to kSpace passes
    // only with no bytes, and at 0xFFFE allows at most two.
    if (at > kSpace || bytes.size() > kSpace - at) throw std::invalid_argument("contents past the last register");
    for (std::size_t i = 0; i < bytes.size(); ++i) Poke(at + static_cast<uint32_t>(i), bytes[i]);
  }
  // The identities are poked after the contents, so they override any bytes the contents put
  // there, and only then become read-only.
  StoreIdentity(kChipId, description.chipId);
  StoreIdentity(kCustomerId, description.customerId);
  HookFuses(description);
}

void ImageSensor::StoreIdentity(uint32_t reg, uint16_t value) {
  // High byte first: 0x1234 puts 0x12 at reg and 0x34 at reg + 1.
  Poke(reg, static_cast<uint8_t>(value >> 8));
  Poke(reg + 1, static_cast<uint8_t>(value));
  SetHook(reg, ReadOnly());
  SetHook(reg + 1, ReadOnly());
}

void ImageSensor::HookFuses(const SimImageSensor& description) {
  for (std::size_t word = 0; word < description.fuseWords.size(); ++word) {
    // Fuse word n sits at fuseBase + 2n, high byte first. The read hooks return the captured value
    // or zero, never the stored cells.
    const uint32_t reg = description.fuseBase + 2 * static_cast<uint32_t>(word);
    const uint16_t value = description.fuseWords[word];
    SetHook(reg, {[this, value](uint32_t) { return fusesRead_ ? static_cast<uint8_t>(value >> 8) : uint8_t{0}; },
                  ReadOnly().write});
    SetHook(reg + 1, {[this, value](uint32_t) { return fusesRead_ ? static_cast<uint8_t>(value) : uint8_t{0}; },
                      ReadOnly().write});
  }
  // Only the trigger's second byte is hooked, which holds bit 4 of the word; the enable test reads
  // the control word's first byte, which holds bit 8. Once set, fusesRead_ stays true for the
  // device's life, and the written byte is stored either way.
  SetHook(kFuseTrigger + 1, {nullptr, [this](uint32_t r, uint8_t value) {
                               if ((value & kFuseTriggerBit) != 0 && (Stored(kFuseControl) & kFuseEnableBit) != 0) {
                                 fusesRead_ = true;
                               }
                               Store(r, value);
                               return true;
                             }});
}

}  // namespace winsim
