// The vendor extension unit of a module camera's USB bridge: its selectors answering UVC class requests, and the I2C
// bus of the module behind it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <winsim/BridgeDescription.h>
#include <winsim/ModuleBridge.h>

#include "UsbDevice.h"
#include "faults/FaultyI2cDevice.h"
#include "i2c/I2cBus.h"
#include "i2c/MemoryDevice.h"
#include "module/AP1302.h"
#include "module/KoraModule.h"
#include "module/Microcontroller.h"

namespace winsim {

// UVC class-specific request codes (bRequest) and the request error codes a unit reports after a stall.
namespace uvc {
constexpr uint8_t kSetCur = 0x01;
constexpr uint8_t kGetCur = 0x81;
constexpr uint8_t kGetLen = 0x85;
constexpr uint8_t kGetInfo = 0x86;
constexpr uint8_t kErrorNone = 0x00;
constexpr uint8_t kErrorOutOfRange = 0x04;
constexpr uint8_t kErrorInvalidUnit = 0x05;
constexpr uint8_t kErrorInvalidControl = 0x06;
constexpr uint8_t kErrorInvalidRequest = 0x07;
constexpr uint8_t kErrorUnknown = 0xFF;
}  // namespace uvc

// Selectors: 1 firmware version (4 bytes, GET); 2 program mode, 3 reset, 9 module reset line (1 byte, SET; 0 holds the
// module's image processors in reset, another level releases them); 7 profile flag (1 byte, stored, and written into
// the module's OSP record), 12 bootloader mode (1 byte, stored); 5 image processor register request (5 bytes: a read
// record 01 rh rl 00 00 or a write record 00 rh rl vh vl, run at I2C address 0x3D; a GET answers the record, a read's
// value in bytes 3-4); 6 the I2C tunnel (TunnelFrame; a GET answers the frame with a read's data). A SET of 5 or 6
// whose transfer fails on the bus stalls. Thread-safe: the unit's lock guards its state and is never held during a bus
// transfer, so a hung transfer holds up no other request (and two requests' replies may cross, as on the device).
class ExtensionUnit {
 public:
  // How one request ended: the transfer and, after a stall, the request error code.
  struct Answer {
    UsbTransfer transfer;
    uint8_t error = uvc::kErrorNone;
  };

  // What a request takes from the camera's description of the unit, read under the camera's lock.
  struct Settings {
    std::array<uint8_t, 4> firmwareVersion{};
    uint16_t tunnelSize = 512;
    std::shared_ptr<FaultPlan<I2cRequest>> i2cFaults;
  };
  static Settings SettingsOf(const SimExtensionUnit& unit);

  // The property set the bridge exposes unless the description names one: one for the FX20 bridge (pid 0x00E1,
  // or 0x9708), one for the others.
  static GUID DefaultPropertySet(uint16_t pid);
  // The tunnel's length for a firmware version: 256 when the first part is above 23, or the second 12 or more;
  // else, and without a version (first part 0), 512.
  static uint16_t TunnelSizeOf(const std::array<uint8_t, 4>& firmwareVersion);

  // Builds the module's devices and GMSL chips; throws std::invalid_argument for one its description cannot make.
  explicit ExtensionUnit(const std::vector<SimI2cDevice>& devices, const std::vector<SimGmslDeserializer>& gmsl = {});

  // One class request addressed to the unit: GET_CUR, SET_CUR, GET_LEN or GET_INFO of the selector in the high
  // byte of wValue; the data stage is `data`.
  Answer Request(const SetupPacket& setup, std::span<uint8_t> data, const Settings& settings);

  // The camera's stream began or ended: the module's microcontrollers and image processors follow it.
  void SetStream(const std::optional<Microcontroller::Stream>& stream);

  const std::vector<SimI2cDevice>& Devices() const { return devices_; }
  const std::vector<SimGmslDeserializer>& Gmsl() const { return gmsl_; }
  // The module's devices as its next power-up finds them: each plain memory (an EEPROM) holding what was written to
  // it (as described while it holds what its description gives); the rest as described (a flash module's flash is
  // shared by its description).
  std::vector<SimI2cDevice> StoredDevices() const;
  I2cBus& Bus() { return bus_; }
  BridgeState State() const;

 private:
  // One selector: its length and what GET_CUR and SET_CUR do (null: the request stalls).
  struct Control {
    uint32_t (*length)(const Settings& settings);
    void (ExtensionUnit::*get)(std::span<uint8_t> answer, const Settings& settings);
    Answer (ExtensionUnit::*set)(std::span<const uint8_t> data, const Settings& settings);
  };
  static const Control* ControlOf(uint8_t selector);

  Answer GetCur(const Control& control, std::span<uint8_t> data, const Settings& settings);
  Answer SetCur(const Control& control, std::span<const uint8_t> data, const Settings& settings);
  static Answer GetLen(const Control& control, std::span<uint8_t> data, const Settings& settings);
  static Answer GetInfo(const Control& control, std::span<uint8_t> data);

  void GetVersion(std::span<uint8_t> answer, const Settings& settings);
  void GetOspFlag(std::span<uint8_t> answer, const Settings& settings);
  void GetBootloaderMode(std::span<uint8_t> answer, const Settings& settings);
  void GetRegisterRecord(std::span<uint8_t> answer, const Settings& settings);
  void GetTunnel(std::span<uint8_t> answer, const Settings& settings);
  Answer SetProgramMode(std::span<const uint8_t> data, const Settings& settings);
  Answer SetReset(std::span<const uint8_t> data, const Settings& settings);
  Answer SetOspFlag(std::span<const uint8_t> data, const Settings& settings);
  Answer SetResetLine(std::span<const uint8_t> data, const Settings& settings);
  Answer SetBootloaderMode(std::span<const uint8_t> data, const Settings& settings);
  Answer SetRegisterRecord(std::span<const uint8_t> data, const Settings& settings);
  Answer SetTunnel(std::span<const uint8_t> data, const Settings& settings);

  // Where the module keeps its OSP profile record.
  struct OspPlace {
    uint8_t address;
    uint16_t reg;
  };
  std::optional<OspPlace> OspRecordPlace(const Settings& settings, I2cResult& result);

  // One transaction on the module's bus, through the bus's fault plan when it has one; outside the unit's lock.
  I2cResult Transfer(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read,
                     const Settings& settings);

  const std::vector<SimI2cDevice> devices_;
  const std::vector<SimGmslDeserializer> gmsl_;
  I2cBus bus_;
  std::vector<std::shared_ptr<Microcontroller>> microcontrollers_;
  std::vector<std::shared_ptr<KoraModule>> flashModules_;  // they follow selector 12
  std::vector<std::shared_ptr<AP1302>> imageProcessors_;
  std::map<uint8_t, std::shared_ptr<MemoryDevice>> memories_;  // by address

  mutable std::mutex mutex_;
  BridgeState state_;
  std::array<uint8_t, 5> registerRecord_{};  // selector 5's buffer
  Blob tunnel_;                              // selector 6's buffer: the last frame, a read's data in it
};

}  // namespace winsim
