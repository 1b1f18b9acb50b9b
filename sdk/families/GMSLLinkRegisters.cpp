// The per-link register table of the supported deserializers.
#include "GMSLLinkRegisters.h"

#include <map>

#include "GmslDevice.h"
#include "core/Logger.h"

namespace {

using LinkTable = std::map<int, GMSLLinkRegisters>;

// The table is a function-local static, so it is built once on first use with thread-safe
// initialisation, and chip names must match exactly. MAX96714 has only link 0, MAX96716A and
// MAX9296A have links 0 and 1, and MAX96724 has links 0 to 3.
const std::map<std::string, LinkTable>& GMSLLinkRegisterTable() {
  static const std::map<std::string, LinkTable> table = {
      {"MAX96714", {{0, {0x0013, 0x0022, 0x1495, "A"}}}},
      {"MAX96716A", {{0, {0x0013, 0x0022, 0x1495, "A"}}, {1, {0x5009, 0x0023, 0x1595, "B"}}}},
      {"MAX9296A", {{0, {0x0013, 0x0022, 0x1495, "A"}}, {1, {0x5009, 0x0023, 0x1595, "B"}}}},
      {"MAX96724",
       {{0, {0x001A, 0x0035, 0x1495, "A"}},
        {1, {0x000A, 0x0036, 0x1595, "B"}},
        {2, {0x000B, 0x0037, 0x1695, "C"}},
        {3, {0x000C, 0x0038, 0x1795, "D"}}}},
  };
  return table;
}

}  // namespace

const char* GMSLLinkLetter(int link) {
  static constexpr const char* kLetters[] = {"A", "B", "C", "D"};
  // The range check comes before indexing, so for example -1 or 4 yields "unknown" instead of
  // reading past the array.
  return link >= 0 && link < 4 ? kLetters[link] : "unknown";
}

GMSLLinkRegisters GetGMSLLinkRegisters(const GmslDevice& deserializer, int link) {
  const std::string& name = deserializer.DeviceInfo().deviceName;
  const auto chip = GMSLLinkRegisterTable().find(name);
  // An unknown chip and an unknown link both return a default record with zero registers and an
  // empty linkName; for example, link 2 on a MAX9296A logs "does not support Link C".
  if (chip == GMSLLinkRegisterTable().end()) {
    LogError("Unsupported deserializer for link margin algorithm: {}", name);
    return {};
  }
  const auto row = chip->second.find(link);
  if (row == chip->second.end()) {
    LogError("{} does not support Link {}", name, GMSLLinkLetter(link));
    return {};
  }
  return row->second;
}
