// The deserializer models: their identifiers and port registers, and how a port answers from its link.
#include "GmslDeserializer.h"

#include <map>
#include <optional>
#include <stdexcept>

namespace winsim {

namespace {

// One row of the model table: the chip name that ModelNamed matches, the identifier poked into
// register 0x000D, and the registers of each port in port order.
struct Model {
  const char* name;
  uint8_t id;
  std::vector<GmslDeserializer::Port> ports;
};

const std::map<GmslDeserializerModel, Model>& Models() {
  static const std::map<GmslDeserializerModel, Model> models = {
      {GmslDeserializerModel::kMax9296A, {"MAX9296A", 0x94, {{0x0013, 0x0022, 0x1495}, {0x5009, 0x0023, 0x1595}}}},
      {GmslDeserializerModel::kMax96724,
       {"MAX96724",
        0xA2,
        {{0x001A, 0x0035, 0x1495}, {0x000A, 0x0036, 0x1595}, {0x000B, 0x0037, 0x1695}, {0x000C, 0x0038, 0x1795}}}},
      {GmslDeserializerModel::kMax96716A, {"MAX96716A", 0xBE, {{0x0013, 0x0022, 0x1495}, {0x5009, 0x0023, 0x1595}}}},
      {GmslDeserializerModel::kMax96714, {"MAX96714", 0xC9, {{0x0013, 0x0022, 0x1495}}}},
  };
  return models;
}

// Models().at throws std::out_of_range for an enumerator the table lacks.
const Model& ModelOf(GmslDeserializerModel model) { return Models().at(model); }

}  // namespace

uint8_t GmslDeserializer::IdOf(GmslDeserializerModel model) { return ModelOf(model).id; }

std::optional<GmslDeserializerModel> GmslDeserializer::ModelNamed(const std::string& name) {
  for (const auto& [model, entry] : Models()) {
    // An exact, case-sensitive match, so "max96714" finds no model.
    if (name == entry.name) return model;
  }
  return std::nullopt;
}

const std::vector<GmslDeserializer::Port>& GmslDeserializer::PortsOf(GmslDeserializerModel model) {
  return ModelOf(model).ports;
}

GmslDeserializer::GmslDeserializer(GmslDeserializerModel model, std::vector<std::shared_ptr<GmslLink>> links)
    : GmslChip(IdOf(model)) {
  const std::vector<Port>& ports = PortsOf(model);
  if (links.size() > ports.size()) throw std::invalid_argument("more GMSL links than the deserializer has ports");
  // Every port, linked or not, starts at the power-on amplitude 0x19. Its bit 7 is clear, so the
  // reverse transmitter tunes itself, and Connect sets the link to match.
  for (const Port& port : ports) Poke(port.txAmplitude, kPowerOnTxAmplitude);
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (links[i]) Connect(ports[i], std::move(links[i]));
  }
}

void GmslDeserializer::Connect(const Port& port, std::shared_ptr<GmslLink> link) {
  SetHook(port.lock, {[this, link](uint32_t reg) {
                        // Bit 3 of the answer comes from the link's lock state at the moment of
                        // the read; the other bits are whatever was last stored.
                        return static_cast<uint8_t>((Stored(reg) & ~kLocked) | (link->Locked() ? kLocked : 0));
                      },
                      nullptr});
  // Each read takes the forward error count from the link, so two reads in a row can differ.
  SetHook(port.errors, {[link](uint32_t) { return link->TakeErrors(GmslDirection::kForward); }, nullptr});
  SetHook(port.txAmplitude, {nullptr, [link, this](uint32_t reg, uint8_t value) {
                               Store(reg, value);
                               // With bit 7 set, bits 0-5 give tens of millivolts: 0x85 gives 5 x
                               // 10 = 50 mV. With bit 7 clear, the amplitude becomes none and the
                               // transmitter tunes itself.
                               link->SetAmplitude(GmslDirection::kReverse, value & kManual
                                                                               ? std::optional<int>((value & 0x3F) * 10)
                                                                               : std::nullopt);
                               return true;
                             }});
  link->SetAmplitude(GmslDirection::kReverse, std::nullopt);
}

}  // namespace winsim
