// A plan of faults on a device's USB wire, as a world file describes it.
#include "UsbFaultsFile.h"

#include <limits>
#include <map>
#include <optional>
#include <string>

namespace winsim {

namespace {

// An absent member gives no value. The limit is Field's maximum, so the cast cannot lose bits.
template <class Field>
std::optional<Field> Optional(const WorldFileReader& reader, const char* name) {
  if (!reader.Has(name)) return std::nullopt;
  return static_cast<Field>(reader.Member(name).Unsigned(std::numeric_limits<Field>::max()));
}

// An absent field matches any value, but only control requests match, so a rule from a file never
// strikes a bulk transfer.
std::function<bool(const UsbRequest&)> ReadMatch(const WorldFileReader& reader) {
  const auto requestType = Optional<uint8_t>(reader, "requestType");
  const auto request = Optional<uint8_t>(reader, "request");
  const auto value = Optional<uint16_t>(reader, "value");
  const auto index = Optional<uint16_t>(reader, "index");
  return [=](const UsbRequest& r) {
    const auto fits = [](const auto& wanted, auto field) { return !wanted || *wanted == field; };
    return r.kind == UsbRequest::Kind::kControl && fits(requestType, r.setup.requestType) &&
           fits(request, r.setup.request) && fits(value, r.setup.value) && fits(index, r.setup.index);
  };
}

FaultSchedule ReadSchedule(const WorldFileReader& reader) {
  FaultSchedule schedule;
  // With after 2 and every 3, FaultSchedule::Strikes picks matches 2, 5, 8, and so on. Adding
  // times 2 stops the schedule after matches 2 and 5. An absent "times" means no limit on strikes.
  schedule.after = Optional<uint32_t>(reader, "after").value_or(0);
  schedule.every = Optional<uint32_t>(reader, "every").value_or(1);
  schedule.times = Optional<uint32_t>(reader, "times");
  return schedule;
}

std::vector<ByteFlip> ReadFlips(const WorldFileReader& reader) {
  std::vector<ByteFlip> flips;
  // "flips" is optional. Each flip must have both "offset" and "mask", and nothing else.
  if (!reader.Has("flips")) return flips;
  for (const WorldFileReader& flip : reader.Member("flips").Items()) {
    flip.CheckMembers({"offset", "mask"});
    flips.push_back({static_cast<uint32_t>(flip.Member("offset").Unsigned(UINT32_MAX)),
                     static_cast<uint8_t>(flip.Member("mask").Unsigned(0xFF))});
  }
  return flips;
}

Fault ReadFault(const WorldFileReader& reader) {
  // Only these six effects can be named in a file. Hang, result and noSample have no name here.
  static const std::map<std::string, FaultEffect> effects = {{"stall", FaultEffect::kStall},
                                                             {"timeout", FaultEffect::kTimeout},
                                                             {"shortAnswer", FaultEffect::kShortAnswer},
                                                             {"corrupt", FaultEffect::kCorrupt},
                                                             {"unplug", FaultEffect::kUnplug},
                                                             {"powerLoss", FaultEffect::kPowerLoss}};
  const WorldFileReader effect = reader.Member("effect");
  const auto found = effects.find(effect.String());
  if (found == effects.end()) {
    // The message quotes the text that was read, so a misspelled effect shows up as written.
    effect.Fail("expected one of stall, timeout, shortAnswer, corrupt, unplug, powerLoss; got \"" + effect.String() +
                "\"");
  }
  // "bytes" defaults to 0, so a shortAnswer or powerLoss rule without it passes no data at all.
  return Fault(found->second, Optional<uint32_t>(reader, "bytes").value_or(0), ReadFlips(reader));
}

}  // namespace

std::shared_ptr<FaultPlan<UsbRequest>> ReadUsbFaults(const WorldFileReader& reader) {
  auto plan = std::make_shared<FaultPlan<UsbRequest>>();
  // Rules are added in file order, and each item must name an "effect", because ReadFault reads it
  // without a Has check.
  for (const WorldFileReader& rule : reader.Items()) {
    rule.CheckMembers(
        {"requestType", "request", "value", "index", "after", "every", "times", "effect", "bytes", "flips"});
    plan->Add({ReadMatch(rule), ReadSchedule(rule), ReadFault(rule)});
  }
  return plan;
}

}  // namespace winsim
