// Fuzz target: the JSON description of the simulated device world.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <winsim/World.h>

#include "zelkorsdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The world's first use would otherwise load the default devices; the replay test sets this too.
  static const bool quiet = (setenv("WINSIM_WORLD", "empty", 0), ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  winsim::World& world = winsim::World::Get();
  try {
    world.LoadJson(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
  } catch (const winsim::WorldError&) {
    return 0;  // a malformed description: documented
  }
  // What a loaded world reports must be derivable for every camera it accepted.
  for (const winsim::SimCamera& camera : world.Cameras()) {
    winsim::SymbolicLinkOf(camera);
    winsim::ParentInstanceIdOf(camera);
    winsim::InterfaceInstanceIdOf(camera);
    winsim::ContainerIdOf(camera);
    winsim::DeviceInterfaceInstanceIdOf(camera);
  }
  return 0;
}
