// A GMSL deserializer: per port, the lock and error registers of the forward channel and the reverse channel's
// transmit amplitude.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GmslChip.h"
#include "GmslLink.h"

namespace winsim {

enum class GmslDeserializerModel { kMax9296A, kMax96724, kMax96716A, kMax96714 };

// Thread-safe as its base; it reads and tells its links from inside its register hooks.
class GmslDeserializer final : public GmslChip {
 public:
  // The registers of one port (link A is port 0).
  struct Port {
    uint32_t lock;         // CTRL3: bit 3 set while the port's link is locked
    uint32_t errors;       // errors of the forward channel since the last read
    uint32_t txAmplitude;  // RLMS95: bit 7 manual amplitude, bits 0-5 the amplitude in 10 mV units
  };
  static constexpr uint8_t kLocked = 0x08;
  static constexpr uint8_t kManual = 0x80;
  static constexpr uint8_t kPowerOnTxAmplitude = 0x19;

  // `links` by port; an empty pointer: nothing on that port. Throws std::invalid_argument for more links than the
  // model has ports.
  GmslDeserializer(GmslDeserializerModel model, std::vector<std::shared_ptr<GmslLink>> links);

  static uint8_t IdOf(GmslDeserializerModel model);
  // The model of a chip name ("MAX96716A"); none for a name of no model.
  static std::optional<GmslDeserializerModel> ModelNamed(const std::string& name);
  static const std::vector<Port>& PortsOf(GmslDeserializerModel model);

 private:
  void Connect(const Port& port, std::shared_ptr<GmslLink> link);
};

}  // namespace winsim
