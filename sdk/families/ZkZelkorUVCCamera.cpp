// The module camera over the UVC extension unit.
#include "ZkZelkorUVCCamera.h"

#include <algorithm>
#include <vector>

#include "CompareVersion.h"
#include "ExtensionUnitSelectors.h"
#include "core/Logger.h"

namespace {

// Tunnel frame sizes: 512 bytes by default, 256 once the bridge firmware version selects small
// frames through UsesSmallFrames.
constexpr uint16_t kLargeFrame = 512;
constexpr uint16_t kSmallFrame = 256;
constexpr uint16_t kFrameHeader = 4;  // address, width and length bytes around the register address
// Registers are addressed with at most two bytes; GenericI2CRead and GenericI2CWrite refuse wider
// ones before any frame is built.
constexpr uint8_t kMaxRegisterWidth = 2;
constexpr uint8_t kMaxI2CAddress = 0x7F;  // the frame carries the 7-bit address shifted left
// Boot-data registers take two-byte addresses, so boot data starts two bytes after the frame
// header.
constexpr uint8_t kBootdataRegisterWidth = 2;

// SET_CUR goes through SetExtensionUnit and every other code through GetExtensionUnit, so `data`
// is either the outgoing buffer or the one the reply fills; callers treat 0 as success.
int Request(CameraControl& control, uint8_t selector, uint8_t code, uint16_t size, uint8_t* data) {
  XuControlQuery query{kXuUnit, selector, code, size, data};
  return code == kXuSetCur ? control.SetExtensionUnit(query) : control.GetExtensionUnit(query);
}

// Bridge firmware from 24 on, and below it from a second part of 12 on, moves 256-byte tunnel frames.
bool UsesSmallFrames(uint8_t first, uint8_t second) { return first > 23 || second >= 12; }

// A zero-filled request frame of the size `smallFrames` selects, or none when the register address and the data do
// not fit. A read without register address is laid out as one with a one-byte address: the register's low byte,
// then the length.
std::vector<uint8_t> TunnelFrame(bool smallFrames, bool read, uint8_t i2cAddress, uint8_t regWidth, uint32_t reg,
                                 uint16_t length) {
  const uint16_t size = smallFrames ? kSmallFrame : kLargeFrame;
  // The room after the four header bytes must hold the register bytes and the data: a 512-byte
  // frame with regWidth 2 takes up to 506 bytes (2 + 506 = 512 - 4); one more byte gives the empty
  // vector, and the caller returns -1.
  if (regWidth + length > size - kFrameHeader) return {};
  std::vector<uint8_t> frame(size);
  // The 7-bit address fills the top bits and the low bit marks a read: address 0x50 gives 0xA1 for
  // a read and 0xA0 for a write.
  frame[0] = static_cast<uint8_t>(i2cAddress << 1 | (read ? 1 : 0));
  frame[1] = regWidth;
  // A read with regWidth 0 and reg 0x1234 writes 0x34 at frame[2] and the length at frame[3] and
  // frame[4].
  const uint8_t addressBytes = read && regWidth == 0 ? 1 : regWidth;
  // Big-endian: regWidth 2 and reg 0x3100 put 0x31 at frame[2] and 0x00 at frame[3]; register bits
  // above the width are dropped.
  for (uint8_t i = 0; i < addressBytes; ++i) frame[2 + i] = static_cast<uint8_t>(reg >> (8 * (addressBytes - 1 - i)));
  // The length follows the register bytes, high byte first.
  frame[2 + addressBytes] = static_cast<uint8_t>(length >> 8);
  frame[3 + addressBytes] = static_cast<uint8_t>(length);
  return frame;
}

// An address that does not fit the frame's seven bits would reach another device: refused with a line.
bool SevenBitAddress(uint8_t i2cAddress) {
  if (i2cAddress <= kMaxI2CAddress) return true;
  LogError("UVC: I2C address 0x{:02X} is not a 7-bit address", i2cAddress);
  return false;
}

// The whole frame goes as one tunnel query; on GET_CUR the same buffer receives the reply.
int Send(CameraControl& control, std::vector<uint8_t>& frame, uint8_t code) {
  return Request(control, kSelectorTunnel, code, static_cast<uint16_t>(frame.size()), frame.data());
}

}  // namespace

// The module-bus lock is looked up by the device's path, so objects of the same device contend for
// the same lock.
ZkZelkorUVCCamera::ZkZelkorUVCCamera(ZkDeviceInfo info, uint16_t bootdataRegisterBase, uint8_t sensorI2CAddress,
                                     uint8_t bootdataI2CAddress)
    : ZkZelkorCamera(std::move(info), sensorI2CAddress, bootdataI2CAddress),
      bootdataRegisterBase(bootdataRegisterBase),
      moduleBus(ModuleBusLock::Of(DeviceInfo().path)) {}

int ZkZelkorUVCCamera::Open() {
  // The tunnel frame size is right only after ReadAfterOpen has run GetUSBFirmwareVersion; until
  // then smallTunnelBuffer stays false and 512-byte frames are used.
  return OpenThen([this] { ReadAfterOpen(); });
}

void ZkZelkorUVCCamera::ReadAfterOpen() {
  std::string version;
  GetUSBFirmwareVersion(version);  // decides the tunnel's frame size; a failure has logged its line
  // The flip read is skipped for a device whose name contains "UnknownBoot", leaving initialFlip
  // just restarted.
  initialFlip.Restart();
  if (DeviceInfo().name.find("UnknownBoot") == std::string::npos) {
    initialFlip.Read([this](int& value) {
      int autoFlag = 0;
      // autoFlag is discarded; only the flip value is kept.
      return GetISPImageProcessing(ZK_ISP_IMAGE_PROPERTIES_FLIP, value, autoFlag);
    });
  }
}

int ZkZelkorUVCCamera::GetUSBFirmwareVersion(std::string& version) {
  const auto control = OpenControl("ZkZelkorUVCCamera::GetUSBFirmwareVersion");
  if (!control) return -1;
  uint8_t bytes[4] = {};
  // A zero first byte fails like a failed request and leaves both version and smallTunnelBuffer
  // unchanged.
  if (Request(*control, kSelectorFirmwareVersion, kXuGetCur, sizeof bytes, bytes) != 0 || bytes[0] == 0) {
    LogError("UVC: Get Firmware Version Fail");
    return -1;
  }
  version = VersionText(bytes);
  // Version bytes 10,12 select small frames, 10,11 keep 512-byte frames, and 24,0 select small
  // frames.
  smallTunnelBuffer = UsesSmallFrames(bytes[0], bytes[1]);
  return 0;
}

int ZkZelkorUVCCamera::GenericI2CRead(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length,
                                      uint8_t* data) {
  // These checks run before any control or lock is taken; only the address check logs a line.
  if (data == nullptr || regWidth > kMaxRegisterWidth || !SevenBitAddress(i2cAddress)) return -1;
  const auto control = ModuleControl("ZkZelkorUVCCamera::GenericI2CRead");
  if (!control) return -1;
  // The lock is held across both SET_CUR and GET_CUR, so no other thread's request can take this
  // reply.
  std::unique_lock lock = HoldModuleBus("ZkZelkorUVCCamera::GenericI2CRead", i2cAddress);
  if (!lock) return -1;
  std::vector<uint8_t> frame = TunnelFrame(smallTunnelBuffer, true, i2cAddress, regWidth, reg, length);
  if (frame.empty()) return -1;
  // GET_CUR runs only after SET_CUR succeeds; both use the same buffer, so the reply overwrites
  // the request.
  const bool done = Send(*control, frame, kXuSetCur) == 0 && Send(*control, frame, kXuGetCur) == 0;
  // Released before logging and copying, since both touch only this call's own frame.
  lock.unlock();
  if (!done) {
    LogError("UVC: Generic I2C Read Fail");
    return -1;
  }
  // With regWidth 2 and length 8, reply bytes 6 to 13 go to `data`.
  std::copy_n(frame.begin() + kFrameHeader + regWidth, length, data);
  return 0;
}

// Held under the tunnel lock too: a write between another thread's request and reply would replace that reply.
int ZkZelkorUVCCamera::GenericI2CWrite(uint8_t i2cAddress, uint8_t regWidth, uint32_t reg, uint16_t length,
                                       const uint8_t* data) {
  if (data == nullptr || regWidth > kMaxRegisterWidth || !SevenBitAddress(i2cAddress)) return -1;
  const auto control = ModuleControl("ZkZelkorUVCCamera::GenericI2CWrite");
  if (!control) return -1;
  std::unique_lock lock = HoldModuleBus("ZkZelkorUVCCamera::GenericI2CWrite", i2cAddress);
  if (!lock) return -1;
  std::vector<uint8_t> frame = TunnelFrame(smallTunnelBuffer, false, i2cAddress, regWidth, reg, length);
  if (frame.empty()) return -1;
  // The payload follows the register bytes: regWidth 1 starts it at frame[5].
  std::copy_n(data, length, frame.begin() + kFrameHeader + regWidth);
  // A write sends no GET_CUR, so the lock covers a single request.
  const bool done = Send(*control, frame, kXuSetCur) == 0;
  lock.unlock();
  if (!done) {
    LogError("UVC: Generic I2C Write Fail");
    return -1;
  }
  return 0;
}

int ZkZelkorUVCCamera::ReadBootdata(uint16_t size, uint8_t* record) {
  // Every boot-data read starts at bootdataRegisterBase on bootdataI2CAddress, so `size` is
  // bounded by the frame room: 506 bytes with 512-byte frames, 250 with 256-byte ones.
  return GenericI2CRead(bootdataI2CAddress, kBootdataRegisterWidth, bootdataRegisterBase, size, record);
}

// The header version is the first boot-data byte.
int ZkZelkorUVCCamera::GetHeaderVersion(uint8_t& version) { return ReadBootdata(1, &version); }

int ZkZelkorUVCCamera::GetBootdataHeaderV2(std::unique_ptr<ZkHeaderV2>& header) {
  // A null header gets a new record, while an existing one is overwritten in place with the raw
  // register bytes and no byte-order conversion.
  if (!header) header = std::make_unique<ZkHeaderV2>();
  return ReadBootdata(sizeof(ZkHeaderV2), reinterpret_cast<uint8_t*>(header.get()));
}

int ZkZelkorUVCCamera::GetBootdataHeaderV3(std::unique_ptr<ZkHeaderV3>& header) {
  if (!header) header = std::make_unique<ZkHeaderV3>();
  return ReadBootdata(sizeof(ZkHeaderV3), reinterpret_cast<uint8_t*>(header.get()));
}

uint8_t ZkZelkorUVCCamera::GetSensorI2CAddress() { return sensorI2CAddress; }
uint16_t ZkZelkorUVCCamera::GetSensorWidthRegister() { return 0x3100; }
uint16_t ZkZelkorUVCCamera::GetSensorHeightRegister() { return 0x3102; }
uint16_t ZkZelkorUVCCamera::GetSensorFormatRegister() { return 0x3104; }

int ZkZelkorUVCCamera::SendByte(uint8_t selector, uint8_t value, const char* failure) {
  const auto control = OpenControl("ZkZelkorUVCCamera::SendByte");
  if (!control) return -1;
  // This uses OpenControl rather than ModuleControl, so a closed camera is not counted as a
  // give-up, and no module-bus lock is taken.
  if (Request(*control, selector, kXuSetCur, 1, &value) != 0) {
    LogError("{}", failure);
    return -1;
  }
  return 0;
}

int ZkZelkorUVCCamera::ByteRequest(uint8_t selector, uint8_t code, uint8_t& value) {
  const auto control = ModuleControl("ZkZelkorUVCCamera::ByteRequest");
  if (!control) return -1;
  // No module-bus lock is taken for this one-byte request.
  return Request(*control, selector, code, 1, &value) == 0 ? 0 : -1;
}

int ZkZelkorUVCCamera::TunnelRecord(std::array<uint8_t, 512>& record, bool read) {
  const auto control = ModuleControl("ZkZelkorUVCCamera::TunnelRecord");
  if (!control) return -1;
  // The chip address comes from the record's first byte, in the layout TunnelFrame writes: address
  // shifted left, read bit low.
  const std::unique_lock lock = HoldModuleBus("ZkZelkorUVCCamera::TunnelRecord", static_cast<uint8_t>(record[0] >> 1));
  if (!lock) return -1;
  // Only the first 256 or 512 bytes are sent; with small frames the rest of the array is neither
  // sent nor overwritten.
  const uint16_t size = smallTunnelBuffer ? kSmallFrame : kLargeFrame;
  if (Request(*control, kSelectorTunnel, kXuSetCur, size, record.data()) != 0) return -1;
  // A write record skips GET_CUR; the lock is released on return on every path.
  if (read && Request(*control, kSelectorTunnel, kXuGetCur, size, record.data()) != 0) return -1;
  return 0;
}

std::unique_lock<ModuleBusLock> ZkZelkorUVCCamera::HoldModuleBus(LogSite site, std::optional<uint8_t> i2cAddress) {
  // kHeld means Take already holds the lock, so the unique_lock adopts it rather than locking
  // again and unlocks it when destroyed.
  switch (moduleBus->Take(i2cAddress, ModuleBusLock::kWait)) {
    case ModuleBusLock::Wait::kHeld: return std::unique_lock(*moduleBus, std::adopt_lock);
    case ModuleBusLock::Wait::kGaveUp:
      LogErrorAt(site, "Module bus busy: another request has not returned within {} ms", ModuleBusLock::kWait.count());
      break;
    case ModuleBusLock::Wait::kRefused: LogProgrammed(site, *i2cAddress); break;
  }
  // An empty unique_lock tests false, which is how callers detect the failure.
  return {};
}

std::shared_ptr<CameraControl> ZkZelkorUVCCamera::ModuleControl(LogSite site) const {
  std::shared_ptr<CameraControl> control = OpenControl(site);
  // A closed camera is counted through CountGiveUp, like a wait that gave up.
  if (!control) ModuleBusLock::CountGiveUp();
  return control;
}

void ZkZelkorUVCCamera::LogProgrammed(LogSite site, uint8_t i2cAddress) {
  LogErrorAt(site, "Module busy: a module operation is programming I2C address 0x{:02X} on the device", i2cAddress);
}

int ZkZelkorUVCCamera::BridgeRequest(LogSite site, const std::function<int()>& request, const char* refusal) {
  // When BeginBridgeRequest refuses, `request` is never called.
  if (!moduleBus->BeginBridgeRequest()) {
    LogErrorAt(site, "{}", refusal);
    return -1;
  }
  // The deleter only calls EndBridgeRequest, when the function returns or `request` throws; it
  // frees nothing.
  const std::unique_ptr<ModuleBusLock, void (*)(ModuleBusLock*)> inFlight(
      moduleBus.get(), [](ModuleBusLock* bus) { bus->EndBridgeRequest(); });
  return request();
}

bool ZkZelkorUVCCamera::ChipFree(LogSite site, uint8_t i2cAddress) {
  // A momentary check: nothing stays held once it returns.
  if (!moduleBus->Programmed(i2cAddress)) return true;
  LogProgrammed(site, i2cAddress);
  return false;
}

int ZkZelkorUVCCamera::GotoUSBProgramMode() {
  // Both commands send the single byte 0x01 on their selector, without the module-bus lock.
  return SendByte(kSelectorProgramMode, 0x01, "UVC: Enter Bootloader Mode Fail");
}

int ZkZelkorUVCCamera::ResetUVC() { return SendByte(kSelectorReset, 0x01, "UVC: Reset UVC Fail"); }
