// What tests see of a module camera's USB bridge: the requests it received, its state and its module's registers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <winsim/Blob.h>

namespace winsim {

// One class request the bridge's extension unit received (requests a fault refused on the way never arrive).
struct BridgeRequest {
  uint8_t selector = 0;
  uint8_t request = 0;    // bRequest: 0x01 SET_CUR, 0x81 GET_CUR, 0x85 GET_LEN, 0x86 GET_INFO
  uint16_t size = 0;      // wLength
  Blob bytes;             // a SET: the data received; a GET: the data answered (none when refused)
  bool accepted = false;  // false: the bridge stalled it
  bool operator==(const BridgeRequest&) const = default;
};

// The bridge's one-byte selectors as its requests left them.
struct BridgeState {
  uint32_t programModeRequests = 0;  // selector 2
  uint32_t resets = 0;               // selector 3
  std::optional<uint8_t> resetLine;  // selector 9: the last level set; none until set
  uint8_t bootloaderMode = 0;        // selector 12
  uint8_t ospFlag = 0;               // selector 7
  bool operator==(const BridgeState&) const = default;
};

// Each throws std::invalid_argument when camera `cameraId` is not attached or has no extension unit, and the
// module calls when nothing sits at `i2cAddress` on its bus. Thread-safe.

// The requests of camera `cameraId`'s bridge in the order it answered them, since it was attached or cleared.
std::vector<BridgeRequest> BridgeRequests(const std::string& cameraId);
void ClearBridgeRequests(const std::string& cameraId);
BridgeState BridgeStateOf(const std::string& cameraId);

// The stored bytes of `count` registers from `reg` on of the module device at `i2cAddress`, bypassing its wire.
// On a microcontroller, registers 0xF000rrrr are those of its extended space.
Blob PeekModule(const std::string& cameraId, uint8_t i2cAddress, uint32_t reg, std::size_t count);
// Stores `bytes` from register `reg` on, bypassing the wire (the module's own state changing).
void PokeModule(const std::string& cameraId, uint8_t i2cAddress, uint32_t reg, std::span<const uint8_t> bytes);

// The stored bytes of `count` registers from `reg` on of the image sensor at `sid` (its 8-bit address) behind the
// AP1302 at 0x3D, bypassing its wire (fuse words not included).
Blob PeekImageSensor(const std::string& cameraId, uint8_t sid, uint32_t reg, std::size_t count);

}  // namespace winsim
