// A GMSL serializer (MAX96717): its transmit amplitude drives a link's forward channel, its error counter watches the
// reverse channel.
#pragma once

#include <cstdint>
#include <memory>

#include "GmslChip.h"
#include "GmslLink.h"

namespace winsim {

// Thread-safe as its base; it tells its link about amplitude changes from inside its register hooks.
class GmslSerializer final : public GmslChip {
 public:
  static constexpr uint8_t kId = 0xBF;
  static constexpr uint32_t kReverseErrors = 0x0022;  // errors of the reverse channel since the last read
  static constexpr uint32_t kTxAmplitude = 0x14C8;    // RLMSC8: bits 0-6 the amplitude code
  static constexpr uint32_t kTxControl = 0x14CE;      // RLMSCE: bit 0 set while the serializer tunes its amplitude
  static constexpr uint8_t kPowerOnAmplitude = 0x6D;
  static constexpr uint8_t kPowerOnControl = 0x01;

  explicit GmslSerializer(std::shared_ptr<GmslLink> link);

  // The transmit amplitude of a code in whole millivolts: code x 5.35 - 174.5, rounded half away from zero.
  static int AmplitudeMv(uint8_t code);

 private:
  // Tells the link what the serializer transmits now (device lock held).
  void Transmit();

  const std::shared_ptr<GmslLink> link_;
};

}  // namespace winsim
