// What an injected fault does to the request it strikes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <winsim/RequestGate.h>

namespace winsim {

enum class FaultEffect {
  kStall,        // refused at once, never reaching the device (a USB stall; on I2C the address is not acknowledged)
  kTimeout,      // never answered within the host's limit, never reaching the device
  kShortAnswer,  // reaches the device, but only `bytes` of the answer (or of a USB write) cross the wire
  kCorrupt,      // reaches the device; bytes on the wire are xor-ed with `flips`
  kHang,         // waits on `gate`, holding no lock, then reaches the device (unless its host times out first)
  kUnplug,       // the owner's unplug action runs; the request and every later one find no device
  kPowerLoss,    // the first `bytes` of a write reach the device, then it is unplugged as above
  // A call answers `code` (an HRESULT): a failure refuses it untouched, a success is returned once it is done. A
  // bootloader command answers its protocol's failing status; a wire takes it as a stall.
  kResult,
  kNoSample,  // a video read completes without its sample, with `streamFlags`; a wire takes it as a stall
};

// One corrupted byte: the byte at `offset` of the data on the wire is xor-ed with `mask`.
struct ByteFlip {
  uint32_t offset = 0;
  uint8_t mask = 0;
};

struct Fault {
  explicit Fault(FaultEffect effect, uint32_t bytes = 0, std::vector<ByteFlip> flips = {},
                 std::shared_ptr<RequestGate> gate = nullptr)
      : effect(effect), bytes(bytes), flips(std::move(flips)), gate(std::move(gate)) {}

  static Fault Stall() { return Fault(FaultEffect::kStall); }
  static Fault Timeout() { return Fault(FaultEffect::kTimeout); }
  static Fault ShortAnswer(uint32_t bytes) { return Fault(FaultEffect::kShortAnswer, bytes); }
  static Fault Corrupt(std::vector<ByteFlip> flips) { return Fault(FaultEffect::kCorrupt, 0, std::move(flips)); }
  static Fault Hang(std::shared_ptr<RequestGate> gate) { return Fault(FaultEffect::kHang, 0, {}, std::move(gate)); }
  static Fault Unplug() { return Fault(FaultEffect::kUnplug); }
  static Fault PowerLoss(uint32_t bytesPassed) { return Fault(FaultEffect::kPowerLoss, bytesPassed); }
  static Fault Result(int32_t code) {
    Fault fault(FaultEffect::kResult);
    fault.code = code;
    return fault;
  }
  static Fault NoSample(uint32_t streamFlags) {
    Fault fault(FaultEffect::kNoSample);
    fault.streamFlags = streamFlags;
    return fault;
  }

  FaultEffect effect;
  uint32_t bytes;                     // kShortAnswer, kPowerLoss
  std::vector<ByteFlip> flips;        // kCorrupt
  std::shared_ptr<RequestGate> gate;  // kHang
  int32_t code = 0;                   // kResult
  uint32_t streamFlags = 0;           // kNoSample

  // A result that refuses the call it strikes: a failing code (negative, as a failing HRESULT is).
  bool Refuses() const { return effect == FaultEffect::kResult && code < 0; }
  // A hung request's wait at the gate, given up after its host's `limit`: false then.
  bool Wait(std::optional<std::chrono::milliseconds> limit = std::nullopt) const {
    if (!gate) return true;
    if (limit) return gate->Pass(*limit);
    gate->Pass();
    return true;
  }
  // Applies the flips that fall inside `wire`.
  void CorruptBytes(std::span<uint8_t> wire) const;
};

}  // namespace winsim
