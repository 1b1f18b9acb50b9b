// The vendor extension unit of a module camera's USB bridge.
#include "ExtensionUnit.h"

#include <algorithm>
#include <map>

#include "GuidLiteral.h"

namespace winsim {

namespace {

constexpr uint8_t kInfoGet = 0x01;  // GET_INFO bits: the control answers GET requests
constexpr uint8_t kInfoSet = 0x02;  // and SET requests

template <uint32_t Length>
uint32_t Fixed(const SimExtensionUnit&) {
  return Length;
}

uint32_t TunnelLength(const SimExtensionUnit& state) { return state.tunnelSize; }

void GetVersion(SimExtensionUnit& state, uint8_t, std::span<uint8_t> answer) {
  std::copy(state.firmwareVersion.begin(), state.firmwareVersion.end(), answer.begin());
}

void GetStored(SimExtensionUnit& state, uint8_t selector, std::span<uint8_t> answer) {
  const auto stored = state.stored.find(selector);
  if (stored == state.stored.end()) return;
  std::copy_n(stored->second.begin(), std::min(stored->second.size(), answer.size()), answer.begin());
}

void SetStored(SimExtensionUnit& state, uint8_t selector, std::span<const uint8_t> data) {
  state.stored[selector].assign(data.begin(), data.end());
}

ExtensionUnit::Answer Stall(uint8_t error) { return {{UsbStatus::kStall, 0}, error}; }
ExtensionUnit::Answer Done(std::size_t length) { return {{UsbStatus::kOk, static_cast<uint32_t>(length)}}; }

}  // namespace

GUID ExtensionUnit::DefaultPropertySet(uint16_t pid) {
  return pid == 0x00E1 || pid == 0x9708 ? GuidFromText("2C7B9C4D-CCC2-47DA-82F2-7F7A263A49C2")
                                        : GuidFromText("6FF33D97-7A1F-4C0D-B2D2-59FB178964C5");
}

const ExtensionUnit::Control* ExtensionUnit::ControlOf(uint8_t selector) {
  static const std::map<uint8_t, Control> controls = {
      {1, {Fixed<4>, GetVersion, nullptr}},       // firmware version
      {2, {Fixed<1>, GetStored, SetStored}},      // program mode
      {3, {Fixed<1>, GetStored, SetStored}},      // reset
      {5, {Fixed<5>, GetStored, SetStored}},      // image processor register request
      {6, {TunnelLength, GetStored, SetStored}},  // I2C tunnel
      {7, {Fixed<1>, GetStored, SetStored}},      // profile flag
      {9, {Fixed<1>, GetStored, SetStored}},      // module reset line
      {12, {Fixed<1>, GetStored, SetStored}},     // bootloader mode
  };
  const auto found = controls.find(selector);
  return found == controls.end() ? nullptr : &found->second;
}

ExtensionUnit::Answer ExtensionUnit::Request(const SetupPacket& setup, std::span<uint8_t> data) {
  const auto selector = static_cast<uint8_t>(setup.value >> 8);
  const Control* control = ControlOf(selector);
  if (control == nullptr || (setup.value & 0xFF) != 0) return Stall(uvc::kErrorInvalidControl);
  switch (setup.request) {
    case uvc::kGetCur: return GetCur(*control, selector, data);
    case uvc::kSetCur: return SetCur(*control, selector, data);
    case uvc::kGetLen: return GetLen(*control, data);
    case uvc::kGetInfo: return GetInfo(*control, data);
    default: return Stall(uvc::kErrorInvalidRequest);
  }
}

ExtensionUnit::Answer ExtensionUnit::GetCur(const Control& control, uint8_t selector, std::span<uint8_t> data) {
  if (control.get == nullptr || data.size() != control.length(state_)) return Stall(uvc::kErrorInvalidRequest);
  std::fill(data.begin(), data.end(), 0);
  control.get(state_, selector, data);
  return Done(data.size());
}

ExtensionUnit::Answer ExtensionUnit::SetCur(const Control& control, uint8_t selector, std::span<const uint8_t> data) {
  if (control.set == nullptr || data.size() != control.length(state_)) return Stall(uvc::kErrorInvalidRequest);
  control.set(state_, selector, data);
  return Done(data.size());
}

ExtensionUnit::Answer ExtensionUnit::GetLen(const Control& control, std::span<uint8_t> data) const {
  if (data.size() != 2) return Stall(uvc::kErrorInvalidRequest);
  const uint32_t length = control.length(state_);
  data[0] = static_cast<uint8_t>(length);
  data[1] = static_cast<uint8_t>(length >> 8);
  return Done(2);
}

ExtensionUnit::Answer ExtensionUnit::GetInfo(const Control& control, std::span<uint8_t> data) const {
  if (data.size() != 1) return Stall(uvc::kErrorInvalidRequest);
  data[0] = static_cast<uint8_t>((control.get != nullptr ? kInfoGet : 0) | (control.set != nullptr ? kInfoSet : 0));
  return Done(1);
}

}  // namespace winsim
