// The serializer's registers: the identifier, the reverse channel's error counter and the forward transmit settings.
#include "GmslSerializer.h"

#include <cmath>
#include <optional>

namespace winsim {

GmslSerializer::GmslSerializer(std::shared_ptr<GmslLink> link) : GmslChip(kId), link_(std::move(link)) {
  // The power-on control 0x01 has bit 0 set, so the serializer starts tuning itself and the
  // forward amplitude on the link starts as none.
  Poke(kTxAmplitude, kPowerOnAmplitude);
  Poke(kTxControl, kPowerOnControl);
  const Hook transmitSetting{nullptr, [this](uint32_t reg, uint8_t value) {
                               Store(reg, value);
                               // A write to either register recomputes from both stored values, so
                               // the order in which the host writes them does not matter.
                               Transmit();
                               return true;
                             }};
  SetHook(kTxAmplitude, transmitSetting);
  SetHook(kTxControl, transmitSetting);
  SetHook(kReverseErrors, {[this](uint32_t) { return link_->TakeErrors(GmslDirection::kReverse); }, nullptr});
  link_->SetAmplitude(GmslDirection::kForward, std::nullopt);
}

int GmslSerializer::AmplitudeMv(uint8_t code) { return static_cast<int>(std::lround(code * 5.35 - 174.5)); }

void GmslSerializer::Transmit() {
  const bool tuned = (Stored(kTxControl) & 0x01) != 0;
  link_->SetAmplitude(GmslDirection::kForward,
                      tuned ? std::nullopt : std::optional<int>(AmplitudeMv(Stored(kTxAmplitude) & 0x7F)));
}

}  // namespace winsim
