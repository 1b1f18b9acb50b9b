// The vendor extension unit of a module camera's USB bridge: its selectors answering UVC class requests.
#pragma once

#include <cstdint>
#include <span>

#include <winsim/World.h>

#include "UsbDevice.h"

namespace winsim {

// UVC class-specific request codes (bRequest) and the request error codes a unit reports after a stall.
namespace uvc {
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kGetLen = 0x85;
constexpr uint8_t kGetInfo = 0x86;
constexpr uint8_t kErrorNone = 0x00;
constexpr uint8_t kErrorInvalidUnit = 0x05;
constexpr uint8_t kErrorInvalidControl = 0x06;
constexpr uint8_t kErrorInvalidRequest = 0x07;
}  // namespace uvc

// Works on the unit's state in the camera's description. The caller serialises (the camera's lock).
class ExtensionUnit {
 public:
  // How one request ended: the transfer and, after a stall, the request error code.
  struct Answer {
    UsbTransfer transfer;
    uint8_t error = uvc::kErrorNone;
  };

  // The property set the bridge exposes unless the description names one: one for the FX20 bridge (pid 0x00E1,
  // or 0x9708), one for the others.
  static GUID DefaultPropertySet(uint16_t pid);

  explicit ExtensionUnit(SimExtensionUnit& state) : state_(state) {}

  // One class request addressed to the unit: GET_CUR, SET_CUR, GET_LEN or GET_INFO of the selector in the high
  // byte of wValue; the data stage is `data`.
  Answer Request(const SetupPacket& setup, std::span<uint8_t> data);

 private:
  // One selector: its length and what GET_CUR and SET_CUR do (null: the request stalls).
  struct Control {
    uint32_t (*length)(const SimExtensionUnit& state);
    void (*get)(SimExtensionUnit& state, uint8_t selector, std::span<uint8_t> answer);
    void (*set)(SimExtensionUnit& state, uint8_t selector, std::span<const uint8_t> data);
  };
  static const Control* ControlOf(uint8_t selector);

  Answer GetCur(const Control& control, uint8_t selector, std::span<uint8_t> data);
  Answer SetCur(const Control& control, uint8_t selector, std::span<const uint8_t> data);
  Answer GetLen(const Control& control, std::span<uint8_t> data) const;
  Answer GetInfo(const Control& control, std::span<uint8_t> data) const;

  SimExtensionUnit& state_;
};

}  // namespace winsim
