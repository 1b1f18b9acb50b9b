// A simulated UVC camera on USB.
#include "UvcCamera.h"

#include <winsim/World.h>

#include <algorithm>

#include <winerror.h>
#include <winsim/Clock.h>
#include <winsim/FaultPlan.h>

#include <stdexcept>

#include "boot/ProgramModeDevices.h"

namespace winsim {

namespace {

constexpr uint8_t kClassInterfaceIn = 0xA1;   // class request to an interface, device to host
constexpr uint8_t kClassInterfaceOut = 0x21;  // class request to an interface, host to device
constexpr uint16_t kBcdDevice = 0x0100;
// Either of these two bits in a placement's v2Flags makes the device descriptor report SuperSpeed,
// as does a speed of 3 or more.
constexpr uint32_t kOperatingAtSuperSpeed = 0x1 | 0x4;
constexpr uint8_t kProgramModeControl = 2;  // the bridge restarts in its program mode

// What a USB device cannot be: wide text the platform's UTF-16 could not hold, a hub chain deeper than USB allows.
const SimCamera& Checked(const SimCamera& camera) {
  // An absent text passes. A unit above 0xFFFF, possible only where wchar_t is wider than 16 bits,
  // throws with the member's name.
  const auto check = [&](const char* member, const std::optional<std::wstring>& text) {
    if (!text) return;
    const bool beyond = std::any_of(text->begin(), text->end(), [](wchar_t unit) {
      return static_cast<std::make_unsigned_t<wchar_t>>(unit) > 0xFFFF;
    });
    if (beyond) {
      throw WorldError("camera \"" + camera.id + "\": " + member +
                       " holds a character above 0xFFFF; wide text takes UTF-16 units (surrogate pairs)");
    }
  };
  check("friendlyName", camera.friendlyName);
  check("symbolicLink", camera.symbolicLink);
  check("locationPath", camera.locationPath);
  if (camera.usb.hubPorts.size() > kMaxExternalHubs) {
    throw WorldError("camera \"" + camera.id + "\": " + HubChainTooDeep(camera.usb.hubPorts.size()));
  }
  // Returns the same reference, so the base is built from the checked description before the
  // members below move out of it.
  return camera;
}

// The interval a stream runs at: the format's in real time, or scaled as Sleep is under the scaled frame clock.
VideoStream::Clock::duration RunningInterval(std::chrono::nanoseconds interval) {
  if (World::Get().GetFrameClock() == FrameClock::kReal) return interval;
  return DeviceTime(interval);
}

}  // namespace

// The base gets the checked identity first. uvc_ and bridge_ then each move only their own base
// part of the SimCamera, so the two moves touch different parts.
UvcCamera::UvcCamera(SimCamera description)
    : BusDevice(Checked(description)), uvc_(std::move(description)), bridge_(std::move(description)) {
  BuildUnit();
}

void UvcCamera::BuildUnit() {
  if (!bridge_.extensionUnit) {
    unit_.reset();
    return;
  }
  const std::vector<SimI2cDevice>& devices = bridge_.extensionUnit->i2cDevices;
  const std::vector<SimGmslDeserializer>& gmsl = bridge_.extensionUnit->gmsl;
  // A change elsewhere in the description keeps the unit and the state it has gathered.
  if (unit_ && unit_->Devices() == devices && unit_->Gmsl() == gmsl) return;
  try {
    unit_ = std::make_shared<ExtensionUnit>(devices, gmsl);
  } catch (const std::invalid_argument& error) {
    // Leaves a unit with no devices before throwing, so a description that still has an extension
    // unit still has a unit_ to answer requests.
    unit_ = std::make_shared<ExtensionUnit>(std::vector<SimI2cDevice>{});
    throw WorldError("camera \"" + Id() + "\": extensionUnit: " + error.what());
  }
}

SimCamera UvcCamera::Joined() const {
  SimCamera camera;
  // Each base part of the result is assigned separately: the identity from the base device, the
  // rest from this camera's members.
  static_cast<UsbIdentity&>(camera) = Identity();
  static_cast<SimUvcFunction&>(camera) = uvc_;
  static_cast<SimBridge&>(camera) = bridge_;
  return camera;
}

SimCamera UvcCamera::Description() const {
  std::lock_guard lock(mutex_);
  return Joined();
}

SimCamera UvcCamera::StoredDescription() const {
  SimCamera description = Description();
  // Description and Unit lock separately, so the unit may be replaced between the two reads. The
  // I2C devices are then taken from the unit's StoredDevices.
  if (const std::shared_ptr<ExtensionUnit> unit = Unit(); unit && description.extensionUnit) {
    description.extensionUnit->i2cDevices = unit->StoredDevices();
  }
  return description;
}

void UvcCamera::Change(const std::function<void(SimCamera&)>& change) {
  std::lock_guard lock(mutex_);
  SimCamera camera = Joined();
  // `change` runs under the camera's lock; calling back into this camera from it would deadlock,
  // since std::mutex is not recursive.
  change(camera);
  SetIdentity([&](UsbIdentity& identity) { identity = camera; });
  uvc_ = std::move(camera);
  bridge_ = std::move(camera);
  BuildUnit();
}

std::array<uint8_t, 18> UvcCamera::DeviceDescriptor() const {
  const UsbIdentity identity = Identity();
  const UsbPlacement& usb = identity.usb;
  // A composite video device with interface association descriptors.
  return MakeDeviceDescriptor({.superSpeed = usb.speed >= 3 || (usb.v2Flags & kOperatingAtSuperSpeed) != 0,
                               .deviceClass = 0xEF,
                               .deviceSubClass = 0x02,
                               .deviceProtocol = 0x01,
                               .vid = identity.vid,
                               .pid = identity.pid,
                               .bcdDevice = kBcdDevice,
                               .hasSerial = !identity.serial.empty()});
}

bool UvcCamera::ToExtensionUnit(const SetupPacket& setup) {
  // The request type must match the direction, and wIndex must hold the unit id in its high byte
  // and the interface in its low byte: 3 << 8 | 0 = 0x0300.
  return setup.requestType == (setup.In() ? kClassInterfaceIn : kClassInterfaceOut) &&
         setup.index == (kExtensionUnitId << 8 | kControlInterface);
}

BusDevice::Reply UvcCamera::Answer(const SetupPacket& setup, std::span<uint8_t> data) {
  std::unique_lock lock(mutex_);
  const auto unit = static_cast<uint8_t>(setup.index >> 8);
  const bool classRequest = setup.requestType == (setup.In() ? kClassInterfaceIn : kClassInterfaceOut);
  // Anything other than a direction-matched class request to the VideoControl interface, with a
  // buffer exactly wLength long, stalls with the invalid-request code.
  if (!classRequest || (setup.index & 0xFF) != kControlInterface || data.size() != setup.length) {
    return StallWith(uvc::kErrorInvalidRequest);
  }
  // Unit 0 addresses the interface itself: a one-byte GET_CUR of the request error code control,
  // whose selector sits in wValue's high byte.
  if (unit == 0 && setup.request == uvc::kGetCur && setup.value == kRequestErrorCodeControl << 8 && data.size() == 1) {
    data[0] = requestError_;  // reading the code leaves it as it is
    return Done(1);
  }
  if (unit != kExtensionUnitId || !unit_) return StallWith(uvc::kErrorInvalidUnit);
  // The unit and its settings are copied under the lock, so this request keeps its unit even if
  // Change replaces unit_ meanwhile.
  const std::shared_ptr<ExtensionUnit> extensionUnit = unit_;
  const ExtensionUnit::Settings settings = ExtensionUnit::SettingsOf(*bridge_.extensionUnit);
  lock.unlock();  // the unit has its own lock; a transfer on its bus may hang
  const ExtensionUnit::Answer answer = extensionUnit->Request(setup, data, settings);
  lock.lock();
  // The unit's answer sets the request error code, so a later read of the control reports it.
  requestError_ = answer.error;
  lock.unlock();
  // Only a successful SET_CUR on selector kProgramModeControl enters program mode, and the reply
  // hands that step back rather than running it here.
  const bool programMode = setup.request == uvc::kSetCur && setup.value == kProgramModeControl << 8;
  if (!programMode || answer.transfer.status != UsbStatus::kOk) return {answer.transfer, {}};
  return {answer.transfer, [this] { EnterProgramMode(); }};
}

void UvcCamera::EnterProgramMode() {
  // The camera that comes back is this one powered up anew: its module keeps what it stores.
  SimCamera description = StoredDescription();
  std::shared_ptr<BusDevice> next;
  if (!description.programMode.never) next = MakeProgramModeDevice(description);
  std::chrono::milliseconds after{};
  // A delay in the description wins over the next device's restart time; with neither, the wait is
  // zero.
  if (description.programMode.delayMs) {
    after = std::chrono::milliseconds(*description.programMode.delayMs);
  } else if (next) {
    after = next->RestartTime();
  }
  Port().Reenumerate(*this, std::move(next), after);
}

BusDevice::Reply UvcCamera::StallWith(uint8_t error) {
  requestError_ = error;
  return Stall();
}

HRESULT UvcCamera::UseProperties(Table table, const std::function<HRESULT(PropertyTable&)>& call) {
  std::lock_guard lock(mutex_);
  // The member pointer picks procAmp or cameraControl. The table refers to uvc_'s vector, so Set
  // changes the camera's own values.
  PropertyTable properties(uvc_.*table);
  return call(properties);
}

std::shared_ptr<RequestGate> UvcCamera::PropertyGate() const {
  std::lock_guard lock(mutex_);
  return uvc_.propertyGate;
}

std::optional<UvcCamera::ExtensionUnitNode> UvcCamera::ExtensionUnitAddress() const {
  // The identity is read before the camera's lock is taken. When the file gives no GUID, the
  // property set is derived from the pid.
  const uint16_t pid = Identity().pid;
  std::lock_guard lock(mutex_);
  const std::optional<SimExtensionUnit>& unit = bridge_.extensionUnit;
  if (!unit) return std::nullopt;
  return ExtensionUnitNode{unit->guid.value_or(ExtensionUnit::DefaultPropertySet(pid)), unit->node};
}

std::shared_ptr<ExtensionUnit> UvcCamera::Unit() const {
  std::lock_guard lock(mutex_);
  return unit_;
}

std::optional<Fault> UvcCamera::PropertyFault(const PropertyCall& call) const {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<FaultPlan<PropertyCall>> plan = uvc_.propertyFaults;
  lock.unlock();  // the plan has its own lock
  // The plan is copied under the lock and consulted after it, so its own lock is never taken
  // inside the camera's.
  return plan ? plan->Next(call) : std::nullopt;
}

std::shared_ptr<FaultPlan<StreamCall>> UvcCamera::StreamFaults() const {
  std::lock_guard lock(mutex_);
  return uvc_.streamFaults;
}

bool UvcCamera::ClaimStream(const void* reader, const void* source, std::chrono::nanoseconds interval,
                            const Microcontroller::Stream& geometry) {
  std::lock_guard lock(mutex_);
  // The first caller claims the camera. The same reader calling again gets true without a restart,
  // and any other reader gets false.
  if (!claim_) claim_ = Claim{reader, source, std::nullopt};
  if (claim_->reader != reader) return false;
  if (!claim_->stream) {
    const auto now = VideoStream::Clock::now();
    claim_->stream.emplace(now, RunningInterval(interval));
    Microcontroller::Stream running = geometry;
    running.start = now;
    running.interval = RunningInterval(interval);
    if (unit_) unit_->SetStream(running);
  }
  return true;
}

bool UvcCamera::StreamHeldByOther(const void* reader) const {
  std::lock_guard lock(mutex_);
  return claim_ && claim_->reader != reader;
}

void UvcCamera::ReleaseStream(const void* holder) {
  std::lock_guard lock(mutex_);
  // A claim ends when either its reader or its media source lets go; a claim held by others stays.
  if (claim_ && (claim_->reader == holder || claim_->source == holder)) {
    claim_.reset();
    if (unit_) unit_->SetStream(std::nullopt);
  }
}

void UvcCamera::StopCapture(const void* reader) {
  std::lock_guard lock(mutex_);
  if (claim_ && claim_->reader == reader) {
    // The claim stays with the reader but its stream stops, so the next ClaimStream starts a new
    // one from that moment.
    claim_->stream.reset();
    if (unit_) unit_->SetStream(std::nullopt);
  }
}

void UvcCamera::DropCaptures(const void* reader) {
  std::lock_guard lock(mutex_);
  if (VideoStream* stream = StreamOf(reader)) stream->Drop(VideoStream::Clock::now());
}

HRESULT UvcCamera::NextCapture(const void* reader, VideoStream::Capture& capture) {
  std::lock_guard lock(mutex_);
  const VideoStream* stream = StreamOf(reader);
  if (stream == nullptr) return E_ACCESSDENIED;
  capture = stream->Next(VideoStream::Clock::now());
  return S_OK;
}

HRESULT UvcCamera::TakeCapture(const void* reader, VideoStream::Capture& capture) {
  std::lock_guard lock(mutex_);
  VideoStream* stream = StreamOf(reader);
  if (stream == nullptr) return E_ACCESSDENIED;
  capture = stream->Next(VideoStream::Clock::now());
  stream->Take(capture);
  return S_OK;
}

VideoStream* UvcCamera::StreamOf(const void* reader) {
  return claim_ && claim_->reader == reader && claim_->stream ? &*claim_->stream : nullptr;
}

}  // namespace winsim
