// The extension unit's part of a world file.
#include "ExtensionUnitFile.h"

namespace winsim {

namespace {

// {"selector", optional "result", "answerBytes"}
SimXuFault ReadXuFault(const WorldFileReader& reader) {
  reader.CheckMembers({"selector", "result", "answerBytes"});
  SimXuFault fault;
  fault.selector = static_cast<uint8_t>(reader.Member("selector").Unsigned(255));
  if (reader.Has("result")) fault.result = static_cast<HRESULT>(reader.Member("result").Unsigned(UINT32_MAX));
  if (reader.Has("answerBytes")) {
    fault.answerBytes = static_cast<uint32_t>(reader.Member("answerBytes").Unsigned(UINT32_MAX));
  }
  return fault;
}

}  // namespace

SimExtensionUnit ReadExtensionUnit(const WorldFileReader& reader) {
  reader.CheckMembers({"guid", "node", "firmwareVersion", "tunnelSize", "faults"});
  SimExtensionUnit unit;
  if (reader.Has("guid")) unit.guid = reader.Member("guid").Guid();
  if (reader.Has("node")) unit.node = static_cast<uint32_t>(reader.Member("node").Unsigned(UINT32_MAX - 1));
  if (reader.Has("firmwareVersion")) {
    const std::vector<WorldFileReader> parts = reader.Member("firmwareVersion").Items();
    if (parts.size() != unit.firmwareVersion.size()) reader.Member("firmwareVersion").Fail("expected four bytes");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      unit.firmwareVersion[i] = static_cast<uint8_t>(parts[i].Unsigned(255));
    }
  }
  if (reader.Has("tunnelSize")) unit.tunnelSize = static_cast<uint16_t>(reader.Member("tunnelSize").Unsigned(0xFFFF));
  if (reader.Has("faults")) {
    for (const WorldFileReader& fault : reader.Member("faults").Items()) unit.faults.push_back(ReadXuFault(fault));
  }
  return unit;
}

}  // namespace winsim
