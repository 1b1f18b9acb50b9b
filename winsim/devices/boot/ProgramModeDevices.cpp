// The devices a camera's bridge becomes in its program mode: one maker per kind.
#include "ProgramModeDevices.h"

#include <map>
#include <string>

#include "Fx20Programmer.h"
#include "Fx3Device.h"

namespace winsim {

std::shared_ptr<BusDevice> MakeProgramModeDevice(const SimCamera& camera) {
  using Maker = std::shared_ptr<BusDevice> (*)(const SimCamera&);
  static const std::map<std::string, Maker> makers = {
      {"fx3", MakeFx3BootLoaderFor},
      {"fx20", MakeFx20ProgrammerFor},
  };
  std::string kind = camera.programMode.becomes;
  if (kind.empty()) kind = camera.pid == 0x00E1 || camera.pid == 0x9708 ? "fx20" : "fx3";
  const auto found = makers.find(kind);
  return found == makers.end() ? nullptr : found->second(camera);
}

}  // namespace winsim
