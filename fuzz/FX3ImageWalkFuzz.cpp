// Fuzz target: the FX3 boot-image walk of a RAM download, against the simulated boot loader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <windows.h>
#include <CyAPI.h>
#include <winsim/Fx3Chip.h>
#include <winsim/World.h>

#include "firmware/FX3FirmwareDownloader.h"
#include "zelkorsdk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process: the simulated world is empty unless WINSIM_WORLD is already set, and
  // logging is off.
  static const bool quiet = (setenv("WINSIM_WORLD", "empty", 0), ZkSetLogLevel(ZK_LOG_LEVEL_OFF), true);
  (void)quiet;
  // Inputs over 1 MiB are skipped, which keeps the size's int cast in range.
  if (size > 0x100000) return 0;
  // Each input gets a cleared world and a fresh chip, so no state carries over.
  winsim::World::Get().Clear();
  winsim::AttachFx3(winsim::Fx3Chip("chip"));
  CCyUSBDevice device;
  if (!device.Open(0)) abort();
  const auto status =
      static_cast<int>(FX3FirmwareDownloader(device).DownloadToRam(data, static_cast<int>(size), 0xA0, {}));
  // Any status outside 0..9 ends the run as a finding.
  if (status < 0 || status > 9) abort();
  return 0;
}
