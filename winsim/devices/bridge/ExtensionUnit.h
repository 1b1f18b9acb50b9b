// The vendor extension unit of a module camera's USB bridge, answering GET_CUR and SET_CUR per selector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <winsim/World.h>

namespace winsim {

// Works on the unit's state in the world. The caller serialises (the world's lock).
class ExtensionUnit {
 public:
  static constexpr uint32_t kNode = 2;
  // The property set the bridge exposes: one for the FX20 bridge (pid 0x00E1, or 0x9708), one for the others.
  static GUID PropertySet(uint16_t pid);
  // The gate of a hung selector, if a fault gives one; requests wait there before they reach the unit.
  static std::shared_ptr<RequestGate> GateOf(const SimExtensionUnit& state, uint32_t selector);

  explicit ExtensionUnit(SimExtensionUnit& state) : state_(state) {}

  // GET_CUR of the selector's whole length into `data`; `answered` receives the bytes the unit sent.
  HRESULT Get(uint32_t selector, std::span<uint8_t> data, uint32_t& answered);
  // SET_CUR of the selector's whole length.
  HRESULT Set(uint32_t selector, std::span<const uint8_t> data);

 private:
  // One selector: its length and what GET_CUR and SET_CUR do (null: the request stalls).
  struct Control {
    uint32_t (*length)(const SimExtensionUnit& state);
    void (*get)(SimExtensionUnit& state, uint32_t selector, std::span<uint8_t> answer);
    void (*set)(SimExtensionUnit& state, uint32_t selector, std::span<const uint8_t> data);
  };
  static const Control* ControlOf(uint32_t selector);
  // The result the request would end with if it goes on (S_OK or a fault's success code), or its refusal.
  HRESULT Admit(uint32_t selector, bool set, std::size_t size) const;

  SimExtensionUnit& state_;
};

}  // namespace winsim
