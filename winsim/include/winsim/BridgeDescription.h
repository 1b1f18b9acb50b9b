// The description of a module camera's USB bridge: its extension unit with the module's bus behind it, and what it
// becomes in its program mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <guiddef.h>
#include <winsim/FaultDescription.h>
#include <winsim/GmslDescription.h>
#include <winsim/ModuleDescription.h>

namespace winsim {

// The vendor extension unit of a module camera's USB bridge: a topology node under a property set, answering UVC
// class requests of its selectors, and the I2C bus of the module behind it. The bridge's own state (the tunnel's
// reply, the one-byte selectors, the requests it received) lives in the camera device: winsim/ModuleBridge.h.
struct SimExtensionUnit {
  std::optional<GUID> guid;  // the property set; unset: the one the bridge of the camera's pid exposes
  uint32_t node = 2;         // the topology node
  std::array<uint8_t, 4> firmwareVersion{1, 0, 0, 0};  // selector 1, most significant part first
  // Length of selector 6, the I2C tunnel; unset: the one of the firmware version (256 from 24.x.x.x on, and from
  // x.12.x.x on below; 512 before, and without a version).
  std::optional<uint16_t> tunnelSize;
  // The module's devices, built when the camera is attached (and again when a change alters this list).
  std::vector<SimI2cDevice> i2cDevices;
  // GMSL chips on the module's bus, built with the devices.
  std::vector<SimGmslDeserializer> gmsl;
  // Faults of the module's bus (shared by copies of the description); none: a clean bus.
  std::shared_ptr<FaultPlan<I2cRequest>> i2cFaults;
};

// What a camera's bridge becomes when asked into its program mode (extension-unit selector 2): the camera leaves
// the bus and the program-mode device of `becomes` comes up on its port after the device's restart time (the FX3's
// 250 ms), or after `delayMs` instead, both scaled as Sleep, or, with `never`, not at all.
struct SimProgramMode {
  std::string becomes;  // "fx3" (the FX3 boot loader) or "fx20"; empty: "fx20" for pid 0x00E1 and 0x9708, else "fx3"
  std::optional<uint32_t> delayMs;
  bool never = false;
  // The USB 2.0 port of the camera's connector (on its hub): the FX3 boot loader, a USB 2.0 device, comes up there at
  // high speed when the camera runs at SuperSpeed. None: on the camera's port.
  std::optional<int> companionPort;
};

}  // namespace winsim
