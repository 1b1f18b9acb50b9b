// The vendor extension unit of a module camera's USB bridge.
#include "ExtensionUnit.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "TunnelFrame.h"
#include "gmsl/GmslChips.h"
#include "i2c/Eeprom.h"
#include "i2c/MemoryDevice.h"
#include "module/Microcontroller.h"

namespace winsim {

namespace {

constexpr uint8_t kInfoGet = 0x01;                // GET_INFO bits: the control answers GET requests
constexpr uint8_t kInfoSet = 0x02;                // and SET requests
constexpr uint8_t kImageProcessorAddress = 0x3D;  // the module's image processor, which selector 5 reaches
constexpr uint8_t kRecordRead = 0x01;
constexpr uint8_t kRecordWrite = 0x00;
constexpr uint16_t kMcuOspRecord = 0x4100;  // the microcontroller's OSP profile record
constexpr uint8_t kBootEeprom = 0x54;       // the AP1302 module's boot-data EEPROM, one address per 64 KiB
constexpr std::size_t kBootHeaderSize = 125;

// Gives each fixed-length selector a plain function for Control::length, so fixed lengths and the
// tunnel's length share one pointer type.
template <uint32_t Length>
uint32_t Fixed(const ExtensionUnit::Settings&) {
  return Length;
}

// Selector 6's length comes from the request's settings, so it can differ between requests when
// the description changes.
uint32_t TunnelLength(const ExtensionUnit::Settings& settings) { return settings.tunnelSize; }

// A stall moves no bytes and carries the uvc error code.
ExtensionUnit::Answer Stall(uint8_t error) { return {{UsbStatus::kStall, 0}, error}; }
ExtensionUnit::Answer Done(std::size_t length) { return {{UsbStatus::kOk, static_cast<uint32_t>(length)}}; }
// A transfer on the module's bus that did not complete fails the request.
ExtensionUnit::Answer BusAnswer(const I2cResult& result, std::size_t length) {
  return result.status == I2cStatus::kOk ? Done(length) : Stall(uvc::kErrorUnknown);
}

}  // namespace

// The description's tunnel size wins; without one, TunnelSizeOf derives it from the firmware
// version.
ExtensionUnit::Settings ExtensionUnit::SettingsOf(const SimExtensionUnit& unit) {
  return {unit.firmwareVersion, unit.tunnelSize.value_or(TunnelSizeOf(unit.firmwareVersion)), unit.i2cFaults};
}

GUID ExtensionUnit::DefaultPropertySet(uint16_t pid) {
  // {2C7B9C4D-CCC2-47DA-82F2-7F7A263A49C2} on the FX20 bridges, {6FF33D97-7A1F-4C0D-B2D2-59FB178964C5} elsewhere.
  constexpr GUID kFx20Set{0x2C7B9C4D, 0xCCC2, 0x47DA, {0x82, 0xF2, 0x7F, 0x7A, 0x26, 0x3A, 0x49, 0xC2}};
  constexpr GUID kFx3Set{0x6FF33D97, 0x7A1F, 0x4C0D, {0xB2, 0xD2, 0x59, 0xFB, 0x17, 0x89, 0x64, 0xC5}};
  return pid == 0x00E1 || pid == 0x9708 ? kFx20Set : kFx3Set;
}

uint16_t ExtensionUnit::TunnelSizeOf(const std::array<uint8_t, 4>& firmwareVersion) {
  // E.g. version 24.0 or 23.12 gives 256, 23.11 gives 512, and a first part of 0 gives 512
  // whatever follows.
  const bool small = firmwareVersion[0] != 0 && (firmwareVersion[0] > 23 || firmwareVersion[1] >= 12);
  return small ? 256 : 512;
}

ExtensionUnit::ExtensionUnit(const std::vector<SimI2cDevice>& devices, const std::vector<SimGmslDeserializer>& gmsl)
    : devices_(devices), gmsl_(gmsl) {
  for (const SimI2cDevice& device : devices_) {
    // Kinds are tested in this order: kora microcontroller, other microcontroller, AP1302, then
    // memory; a kora module's application joins microcontrollers_ so it follows SetStream, and
    // each of its ports is attached.
    if (device.microcontroller && device.microcontroller->kora) {
      flashModules_.push_back(std::make_shared<KoraModule>(device));
      microcontrollers_.push_back(flashModules_.back()->Application());
      for (const auto& [address, port] : flashModules_.back()->Ports()) bus_.Attach(address, port);
    } else if (device.microcontroller) {
      microcontrollers_.push_back(std::make_shared<Microcontroller>(device));
      bus_.Attach(device.address, microcontrollers_.back());
    } else if (device.ap1302) {
      imageProcessors_.push_back(std::make_shared<AP1302>(device));
      bus_.Attach(device.address, imageProcessors_.back());
    } else {
      // A description with a write cycle becomes an Eeprom, any other a plain MemoryDevice; both
      // are kept in memories_ for StoredDevices.
      const std::shared_ptr<MemoryDevice> memory =
          device.writeCycle ? std::make_shared<Eeprom>(device) : std::make_shared<MemoryDevice>(device);
      memories_[device.address] = memory;
      bus_.Attach(device.address, memory);
    }
  }
  AttachGmslChips(bus_, gmsl_);
  // Image processors power up only after every device and GMSL chip is attached, and each is
  // handed the bus.
  for (const std::shared_ptr<AP1302>& device : imageProcessors_) device->PowerUp(bus_);
}

std::vector<SimI2cDevice> ExtensionUnit::StoredDevices() const {
  // Starts from the description; only memories can change, and a changed one's contents become one
  // block at offset 0, judged against a MemoryDevice freshly built from the same description.
  std::vector<SimI2cDevice> devices = devices_;
  for (SimI2cDevice& device : devices) {
    const auto memory = memories_.find(device.address);
    if (memory == memories_.end()) continue;
    std::vector<uint8_t> contents = memory->second->Contents();
    // A memory that holds what its description gives keeps the description's form.
    if (contents != MemoryDevice(device).Contents()) device.contents = {{0, std::move(contents)}};
  }
  return devices;
}

void ExtensionUnit::SetStream(const std::optional<Microcontroller::Stream>& stream) {
  // Takes no unit lock; these vectors are filled only by the constructor.
  for (const std::shared_ptr<Microcontroller>& device : microcontrollers_) device->SetStream(stream);
  for (const std::shared_ptr<AP1302>& device : imageProcessors_) device->SetStream(stream);
}

const ExtensionUnit::Control* ExtensionUnit::ControlOf(uint8_t selector) {
  using E = ExtensionUnit;
  // Built once; a selector missing here, e.g. 4 or 8, stalls every request with invalid control,
  // and a null get or set stalls just that request.
  static const std::map<uint8_t, Control> controls = {
      {1, {Fixed<4>, &E::GetVersion, nullptr}},
      {2, {Fixed<1>, nullptr, &E::SetProgramMode}},
      {3, {Fixed<1>, nullptr, &E::SetReset}},
      {5, {Fixed<5>, &E::GetRegisterRecord, &E::SetRegisterRecord}},
      {6, {TunnelLength, &E::GetTunnel, &E::SetTunnel}},
      {7, {Fixed<1>, &E::GetOspFlag, &E::SetOspFlag}},
      {9, {Fixed<1>, nullptr, &E::SetResetLine}},
      {12, {Fixed<1>, &E::GetBootloaderMode, &E::SetBootloaderMode}},
  };
  const auto found = controls.find(selector);
  return found == controls.end() ? nullptr : &found->second;
}

ExtensionUnit::Answer ExtensionUnit::Request(const SetupPacket& setup, std::span<uint8_t> data,
                                             const Settings& settings) {
  // The selector is wValue's high byte and the low byte must be 0: 0x0600 reaches selector 6,
  // while 0x0601 stalls.
  const Control* control = ControlOf(static_cast<uint8_t>(setup.value >> 8));
  if (control == nullptr || (setup.value & 0xFF) != 0) return Stall(uvc::kErrorInvalidControl);
  switch (setup.request) {
    case uvc::kGetCur: return GetCur(*control, data, settings);
    case uvc::kSetCur: return SetCur(*control, data, settings);
    case uvc::kGetLen: return GetLen(*control, data, settings);
    case uvc::kGetInfo: return GetInfo(*control, data);
    default: return Stall(uvc::kErrorInvalidRequest);
  }
}

ExtensionUnit::Answer ExtensionUnit::GetCur(const Control& control, std::span<uint8_t> data, const Settings& settings) {
  // The data stage must be exactly the control's length; it is zeroed first so a getter that fills
  // less, such as an empty tunnel, answers zeros.
  if (control.get == nullptr || data.size() != control.length(settings)) return Stall(uvc::kErrorInvalidRequest);
  std::fill(data.begin(), data.end(), 0);
  (this->*control.get)(data, settings);
  return Done(data.size());
}

ExtensionUnit::Answer ExtensionUnit::SetCur(const Control& control, std::span<const uint8_t> data,
                                            const Settings& settings) {
  if (control.set == nullptr || data.size() != control.length(settings)) return Stall(uvc::kErrorInvalidRequest);
  return (this->*control.set)(data, settings);
}

ExtensionUnit::Answer ExtensionUnit::GetLen(const Control& control, std::span<uint8_t> data, const Settings& settings) {
  if (data.size() != 2) return Stall(uvc::kErrorInvalidRequest);
  const uint32_t length = control.length(settings);
  // Little-endian: a length of 512 answers 00 02.
  data[0] = static_cast<uint8_t>(length);
  data[1] = static_cast<uint8_t>(length >> 8);
  return Done(2);
}

ExtensionUnit::Answer ExtensionUnit::GetInfo(const Control& control, std::span<uint8_t> data) {
  if (data.size() != 1) return Stall(uvc::kErrorInvalidRequest);
  // E.g. selector 5 answers 0x03, selector 2 answers 0x02, selector 1 answers 0x01.
  data[0] = static_cast<uint8_t>((control.get != nullptr ? kInfoGet : 0) | (control.set != nullptr ? kInfoSet : 0));
  return Done(1);
}

BridgeState ExtensionUnit::State() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ExtensionUnit::GetVersion(std::span<uint8_t> answer, const Settings& settings) {
  std::copy(settings.firmwareVersion.begin(), settings.firmwareVersion.end(), answer.begin());
}

void ExtensionUnit::GetOspFlag(std::span<uint8_t> answer, const Settings&) {
  std::lock_guard lock(mutex_);
  answer[0] = state_.ospFlag;
}

void ExtensionUnit::GetBootloaderMode(std::span<uint8_t> answer, const Settings&) {
  std::lock_guard lock(mutex_);
  answer[0] = state_.bootloaderMode;
}

void ExtensionUnit::GetRegisterRecord(std::span<uint8_t> answer, const Settings&) {
  std::lock_guard lock(mutex_);
  std::copy(registerRecord_.begin(), registerRecord_.end(), answer.begin());
}

void ExtensionUnit::GetTunnel(std::span<uint8_t> answer, const Settings&) {
  std::lock_guard lock(mutex_);
  // Copies no more than either side holds; after a reset the tunnel is empty and the zeroed answer
  // is left as it is.
  std::copy_n(tunnel_.begin(), std::min(tunnel_.size(), answer.size()), answer.begin());
}

ExtensionUnit::Answer ExtensionUnit::SetProgramMode(std::span<const uint8_t> data, const Settings&) {
  std::lock_guard lock(mutex_);
  // Only counted; the byte's value is not looked at.
  ++state_.programModeRequests;
  return Done(data.size());
}

// The bridge restarts: its buffers are cleared; the module keeps what it stores.
ExtensionUnit::Answer ExtensionUnit::SetReset(std::span<const uint8_t> data, const Settings&) {
  std::lock_guard lock(mutex_);
  ++state_.resets;
  // Both buffers are dropped, so later GETs of selectors 5 and 6 read zeros.
  registerRecord_.fill(0);
  tunnel_.clear();
  return Done(data.size());
}

// The module keeps the flag in byte 0 of its OSP profile record and leaves the record's checksum as it was.
ExtensionUnit::Answer ExtensionUnit::SetOspFlag(std::span<const uint8_t> data, const Settings& settings) {
  {
    std::lock_guard lock(mutex_);
    // The flag is stored first and kept whatever the bus does; the lock is released before any
    // transfer.
    state_.ospFlag = data[0];
  }
  I2cResult result;
  const std::optional<OspPlace> place = OspRecordPlace(settings, result);
  if (place) {
    // Register big-endian, then the flag: register 0x4100 with flag 1 sends 41 00 01.
    const uint8_t write[] = {static_cast<uint8_t>(place->reg >> 8), static_cast<uint8_t>(place->reg), data[0]};
    result = Transfer(place->address, write, {}, settings);
  }
  return BusAnswer(result, data.size());
}

// A microcontroller module keeps the record at its register 0x4100; an AP1302 module in its boot-data EEPROM right
// behind the content the header describes (offset u16 at 1 + length u32 at 117, little-endian). None without either,
// and when the header cannot be read (`result` says why).
std::optional<ExtensionUnit::OspPlace> ExtensionUnit::OspRecordPlace(const Settings& settings, I2cResult& result) {
  // The first described microcontroller, kora or not, wins, and no bus traffic is needed.
  for (const SimI2cDevice& device : devices_) {
    if (device.microcontroller) return OspPlace{device.address, kMcuOspRecord};
  }
  // Without a device at 0x54 there is no place, and `result` is left as the caller made it.
  if (!bus_.Find(kBootEeprom)) return std::nullopt;
  const uint8_t start[] = {0x00, 0x00};
  std::array<uint8_t, kBootHeaderSize> header{};
  // Writes register 00 00, then reads the 125-byte header from the start.
  result = Transfer(kBootEeprom, start, header, settings);
  if (result.status != I2cStatus::kOk) return std::nullopt;
  const uint32_t offset = header[1] | header[2] << 8;
  const uint32_t length = header[117] | header[118] << 8 | header[119] << 16 | static_cast<uint32_t>(header[120]) << 24;
  const uint32_t address = offset + length;
  // E.g. offset 0x0080 and length 0x0001FF80 end at 0x20000, so the record sits at I2C address
  // 0x56, register 0x0000.
  return OspPlace{static_cast<uint8_t>(kBootEeprom + (address >> 16)), static_cast<uint16_t>(address)};
}

ExtensionUnit::Answer ExtensionUnit::SetResetLine(std::span<const uint8_t> data, const Settings&) {
  {
    std::lock_guard lock(mutex_);
    state_.resetLine = data[0];
  }
  // Any nonzero byte releases the image processors; each is given the bus.
  for (const std::shared_ptr<AP1302>& device : imageProcessors_) device->SetResetLine(data[0] != 0, bus_);
  return Done(data.size());
}

ExtensionUnit::Answer ExtensionUnit::SetBootloaderMode(std::span<const uint8_t> data, const Settings&) {
  {
    std::lock_guard lock(mutex_);
    state_.bootloaderMode = data[0];
  }
  for (const std::shared_ptr<KoraModule>& module : flashModules_) module->SetBootloaderMode(data[0]);
  return Done(data.size());
}

ExtensionUnit::Answer ExtensionUnit::SetRegisterRecord(std::span<const uint8_t> data, const Settings& settings) {
  // SetCur has checked the 5 bytes; any first byte but 0x01 or 0x00 stalls out of range before the
  // bus is touched.
  if (data[0] != kRecordRead && data[0] != kRecordWrite) return Stall(uvc::kErrorOutOfRange);
  std::array<uint8_t, 5> record{};
  std::copy(data.begin(), data.end(), record.begin());
  const std::span<uint8_t> value = std::span(record).subspan(3);
  // A read writes the two register bytes and reads two into bytes 3-4 of the copy; a write sends
  // the four bytes after the type. E.g. 01 12 34 00 00 writes 12 34 and reads the value into
  // place.
  const I2cResult result = data[0] == kRecordRead
                               ? Transfer(kImageProcessorAddress, data.subspan(1, 2), value, settings)
                               : Transfer(kImageProcessorAddress, data.subspan(1), {}, settings);
  std::lock_guard lock(mutex_);
  // The record is kept even when the transfer failed, so a later GET shows it.
  registerRecord_ = record;
  return BusAnswer(result, data.size());
}

ExtensionUnit::Answer ExtensionUnit::SetTunnel(std::span<const uint8_t> data, const Settings& settings) {
  const std::optional<TunnelFrame> frame = TunnelFrame::Parse(data);
  // A frame TunnelFrame::Parse rejects stalls out of range with no bus traffic.
  if (!frame) return Stall(uvc::kErrorOutOfRange);
  Blob held(data.begin(), data.end());
  I2cResult result;
  if (frame->read) {
    // The reply region is zeroed and its first `length` bytes filled by the read, so the stored
    // frame carries the read data at its data offset.
    const std::span<uint8_t> reply = std::span(held).subspan(frame->dataOffset);
    std::fill(reply.begin(), reply.end(), 0);
    result = Transfer(frame->address, frame->reg, reply.first(frame->length), settings);
  } else {
    // A write sends the register bytes and the payload as one write.
    Blob sent(frame->reg.begin(), frame->reg.end());
    const std::span<const uint8_t> payload = data.subspan(frame->dataOffset, frame->length);
    sent.insert(sent.end(), payload.begin(), payload.end());
    result = Transfer(frame->address, sent, {}, settings);
  }
  std::lock_guard lock(mutex_);
  // The copy replaces the buffer after the transfer, even a failed one.
  tunnel_ = std::move(held);
  return BusAnswer(result, data.size());
}

I2cResult ExtensionUnit::Transfer(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read,
                                  const Settings& settings) {
  // Without a fault plan the bus runs the transfer directly.
  if (!settings.i2cFaults) return bus_.WriteRead(address, write, read);
  std::shared_ptr<I2cDevice> device = bus_.Find(address);
  // An address with no device answers an address NACK with zero byte counts, and the fault plan is
  // not consulted.
  if (!device) return {I2cStatus::kAddressNack, 0, 0};
  // A device unplugged by a fault leaves the bus; another transfer may have detached it first.
  const auto unplug = [this, address] {
    try {
      // Detach throws std::invalid_argument for an address already gone; catching it lets a second
      // unplug of the same device pass quietly.
      bus_.Detach(address);
    } catch (const std::invalid_argument&) {
    }
  };
  return FaultyI2cDevice(address, std::move(device), settings.i2cFaults, unplug).Transfer(write, read);
}

}  // namespace winsim
