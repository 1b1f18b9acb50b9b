// The FX20 upgrade until its programming lands: it refuses.
#include "Logger.h"
#include "zelkorsdk.h"

int ZkUpgradeFX20FW(std::string path, std::function<void(int)>) {
  LogError("[ZkFX20] {}", "Failed to load combined image: " + path);
  return -1;
}
