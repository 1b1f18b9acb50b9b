// The property calls that a fault rule matches.
#include <winsim/PropertyCall.h>

namespace winsim {

std::function<bool(const PropertyCall&)> PropertyCall::Of(Set set, uint32_t property, std::optional<Verb> verb) {
  return [=](const PropertyCall& c) { return c.set == set && c.property == property && (!verb || c.verb == *verb); };
}

}  // namespace winsim
