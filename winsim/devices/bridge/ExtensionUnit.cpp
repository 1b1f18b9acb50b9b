// The vendor extension unit of a module camera's USB bridge.
#include "ExtensionUnit.h"

#include <algorithm>
#include <map>
#include <vector>

#include <vfwmsgs.h>

#include "GuidLiteral.h"

namespace winsim {

namespace {

// The device stalls a request it cannot take: wrong length or a direction the selector lacks.
constexpr HRESULT kStall = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);

template <uint32_t Length>
uint32_t Fixed(const SimExtensionUnit&) {
  return Length;
}

uint32_t TunnelLength(const SimExtensionUnit& state) { return state.tunnelSize; }

void GetVersion(SimExtensionUnit& state, uint32_t, std::span<uint8_t> answer) {
  std::copy(state.firmwareVersion.begin(), state.firmwareVersion.end(), answer.begin());
}

void GetStored(SimExtensionUnit& state, uint32_t selector, std::span<uint8_t> answer) {
  const auto stored = state.stored.find(static_cast<uint8_t>(selector));
  if (stored == state.stored.end()) return;
  std::copy_n(stored->second.begin(), std::min(stored->second.size(), answer.size()), answer.begin());
}

void SetStored(SimExtensionUnit& state, uint32_t selector, std::span<const uint8_t> data) {
  state.stored[static_cast<uint8_t>(selector)].assign(data.begin(), data.end());
}

const SimXuFault* FaultOf(const SimExtensionUnit& state, uint32_t selector) {
  const auto found = std::find_if(state.faults.begin(), state.faults.end(),
                                  [&](const SimXuFault& fault) { return fault.selector == selector; });
  return found == state.faults.end() ? nullptr : &*found;
}

}  // namespace

GUID ExtensionUnit::PropertySet(uint16_t pid) {
  return pid == 0x00E1 || pid == 0x9708 ? GuidFromText("2C7B9C4D-CCC2-47DA-82F2-7F7A263A49C2")
                                        : GuidFromText("6FF33D97-7A1F-4C0D-B2D2-59FB178964C5");
}

const ExtensionUnit::Control* ExtensionUnit::ControlOf(uint32_t selector) {
  static const std::map<uint32_t, Control> controls = {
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

std::shared_ptr<RequestGate> ExtensionUnit::GateOf(const SimExtensionUnit& state, uint32_t selector) {
  const SimXuFault* fault = FaultOf(state, selector);
  return fault != nullptr ? fault->gate : nullptr;
}

HRESULT ExtensionUnit::Admit(uint32_t selector, bool set, std::size_t size) const {
  const Control* control = ControlOf(selector);
  if (control == nullptr) return E_PROP_ID_UNSUPPORTED;
  const SimXuFault* fault = FaultOf(state_, selector);
  const HRESULT result = fault != nullptr ? fault->result : S_OK;
  if (FAILED(result)) return result;
  const bool handled = set ? control->set != nullptr : control->get != nullptr;
  return handled && size == control->length(state_) ? result : kStall;
}

HRESULT ExtensionUnit::Get(uint32_t selector, std::span<uint8_t> data, uint32_t& answered) {
  answered = 0;
  const HRESULT result = Admit(selector, false, data.size());
  if (FAILED(result)) return result;
  std::vector<uint8_t> answer(data.size());
  ControlOf(selector)->get(state_, selector, answer);
  const SimXuFault* fault = FaultOf(state_, selector);
  answered = static_cast<uint32_t>(answer.size());
  if (fault != nullptr && fault->answerBytes) answered = std::min(answered, *fault->answerBytes);
  std::copy_n(answer.begin(), answered, data.begin());
  return result;
}

HRESULT ExtensionUnit::Set(uint32_t selector, std::span<const uint8_t> data) {
  const HRESULT result = Admit(selector, true, data.size());
  if (FAILED(result)) return result;
  ControlOf(selector)->set(state_, selector, data);
  return result;
}

}  // namespace winsim
