// Builds the GMSL chips a module's description lists: the links first, then the chips that share them.
#include "GmslChips.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "GmslDeserializer.h"
#include "GmslSerializer.h"

namespace winsim {

namespace {

GmslDirectionLimits LimitsOf(const SimGmslDirection& direction) { return {direction.lockMv, direction.errorFreeMv}; }

// Each serializer gets its own link. The link carries the serializer's limits and has its scripted
// error counts for both directions queued before any chip reads them.
std::shared_ptr<GmslLink> MakeLink(const SimGmslSerializer& serializer) {
  auto link = std::make_shared<GmslLink>(
      GmslLinkLimits{LimitsOf(serializer.forward), LimitsOf(serializer.reverse), serializer.connected});
  link->ScriptErrors(GmslDirection::kForward, serializer.forward.errorReads);
  link->ScriptErrors(GmslDirection::kReverse, serializer.reverse.errorReads);
  return link;
}

}  // namespace

void AttachGmslChips(I2cBus& bus, const std::vector<SimGmslDeserializer>& deserializers) {
  for (const SimGmslDeserializer& deserializer : deserializers) {
    const std::optional<GmslDeserializerModel> model = GmslDeserializer::ModelNamed(deserializer.model);
    if (!model) throw std::invalid_argument("no GMSL deserializer model named \"" + deserializer.model + "\"");
    // Sized by the model, so a port index out of range is caught here rather than in the
    // deserializer's constructor.
    std::vector<std::shared_ptr<GmslLink>> links(GmslDeserializer::PortsOf(*model).size());
    std::vector<std::pair<uint8_t, std::shared_ptr<GmslSerializer>>> serializers;
    for (const SimGmslSerializer& serializer : deserializer.serializers) {
      if (serializer.port >= links.size()) {
        throw std::invalid_argument("the " + deserializer.model + " has no port " + std::to_string(serializer.port));
      }
      if (links[serializer.port]) {
        throw std::invalid_argument("two GMSL serializers on port " + std::to_string(serializer.port));
      }
      links[serializer.port] = MakeLink(serializer);
      // The serializer gets a copy of the shared pointer, so it and the deserializer share the
      // link even after `links` is moved away.
      serializers.emplace_back(serializer.address, std::make_shared<GmslSerializer>(links[serializer.port]));
    }
    // Every check for this deserializer runs before anything is attached. Deserializers attached
    // earlier in the loop stay on the bus when a later one throws, and a refused serializer
    // address leaves the deserializer attached.
    bus.Attach(deserializer.address, std::make_shared<GmslDeserializer>(*model, std::move(links)));
    for (auto& [address, chip] : serializers) bus.Attach(address, std::move(chip));
  }
}

}  // namespace winsim
