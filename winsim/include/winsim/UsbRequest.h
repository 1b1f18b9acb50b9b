// A request on a device's USB wire as a fault plan sees it: its setup packet, or its bulk endpoint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace winsim {

// The eight bytes of a control transfer's setup stage; multi-byte fields are little-endian on the wire.
struct SetupPacket {
  uint8_t requestType = 0;  // bmRequestType: bit 7 direction (1: device to host), bits 6-5 type, 4-0 recipient
  uint8_t request = 0;      // bRequest
  uint16_t value = 0;       // wValue
  uint16_t index = 0;       // wIndex
  uint16_t length = 0;      // wLength: bytes of the data stage

  bool In() const { return (requestType & 0x80) != 0; }
  std::array<uint8_t, 8> Bytes() const;
  static SetupPacket FromBytes(std::span<const uint8_t, 8> bytes);
  bool operator==(const SetupPacket&) const = default;
};

// One transfer as a fault plan sees it.
struct UsbRequest {
  enum class Kind { kControl, kBulk };
  Kind kind = Kind::kControl;
  SetupPacket setup;     // of a control transfer
  uint8_t endpoint = 0;  // of a bulk transfer (bit 7 set: device to host); 0 for control transfers
  uint32_t length = 0;   // bytes of the data stage

  bool In() const { return kind == Kind::kControl ? setup.In() : (endpoint & 0x80) != 0; }

  // Control transfers with this bmRequestType and bRequest, and wValue and wIndex when given.
  static std::function<bool(const UsbRequest&)> Control(uint8_t requestType, uint8_t request,
                                                        std::optional<uint16_t> value = std::nullopt,
                                                        std::optional<uint16_t> index = std::nullopt);
  // Bulk transfers on `endpoint`.
  static std::function<bool(const UsbRequest&)> Bulk(uint8_t endpoint);
};

}  // namespace winsim
