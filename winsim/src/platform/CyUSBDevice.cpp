// The bridge vendor's USB device library over the world's bus devices bound to its driver.
#include <CyAPI.h>

#include <algorithm>
#include <string>
#include <vector>

#include <winsim/World.h>

#include "usb/BusDevice.h"

// The open device: the bus device as it was opened, in the session it was opened in.
struct CCyControlEndPoint::Device {
  // Held weakly so an open handle does not keep the device alive. If the device has gone, lock
  // fails and Transfer refuses.
  std::weak_ptr<winsim::BusDevice> device;
  // The bus session the device was in at Open. Transfer sends only while OnBus accepts this value.
  uint64_t session = 0;
  winsim::UsbIdentity identity;
  std::string path;
  std::string friendlyName;
  std::string deviceName;
};

namespace {

// The largest length a control transfer takes, since setup.length is 16 bits.
constexpr LONG kMaxLength = 0xFFFF;

// Keeps only present devices bound to the vendor driver, in the world's order. DeviceCount and
// Open both count through this one filter, so an index from one matches the other.
std::vector<std::shared_ptr<winsim::BusDevice>> DriverDevices() {
  std::vector<std::shared_ptr<winsim::BusDevice>> devices = winsim::World::Get().BusDevices();
  std::erase_if(devices, [](const std::shared_ptr<winsim::BusDevice>& device) {
    const winsim::UsbIdentity identity = device->Identity();
    return identity.driver != winsim::UsbDriver::kVendor || !identity.present;
  });
  return devices;
}

}  // namespace

int CCyControlEndPoint::MaxPacketSize() const { return device_.identity.maxPacketSize; }

bool CCyControlEndPoint::Transfer(UCHAR* buffer, LONG& length) {
  // length is in-out: the wanted size on entry and the bytes moved on exit. It is zeroed first, so
  // every failure reports 0.
  const LONG wanted = length;
  length = 0;
  const std::shared_ptr<winsim::BusDevice> device = device_.device.lock();
  if (!device || !device->OnBus(device_.session) || wanted < 0 || wanted > kMaxLength) return false;
  if (wanted > 0 && buffer == nullptr) return false;
  winsim::SetupPacket setup;
  // Packs direction into bit 7, type into bits 5-6 and recipient into the low bits. For example,
  // direction 1, type 2 and recipient 0 give 0xC0.
  setup.requestType = static_cast<uint8_t>(direction_ << 7 | type_ << 5 | recipient_);
  setup.request = code_;
  setup.value = value_;
  setup.index = index_;
  setup.length = static_cast<uint16_t>(wanted);
  const winsim::UsbTransfer transfer =
      winsim::BusWire(device, device_.identity.usbFaults)->ControlTransfer(setup, std::span<uint8_t>(buffer, wanted));
  if (transfer.status != winsim::UsbStatus::kOk) return false;
  length = static_cast<LONG>(transfer.length);
  return true;
}

CCyUSBDevice::CCyUSBDevice() = default;

CCyUSBDevice::~CCyUSBDevice() = default;

UCHAR CCyUSBDevice::DeviceCount() const {
  // Capped at 255 because the count is returned as a UCHAR.
  return static_cast<UCHAR>(std::min<std::size_t>(DriverDevices().size(), 255));
}

bool CCyUSBDevice::Open(UCHAR index) {
  // Any earlier device is closed first, so a failed Open leaves the object closed.
  Close();
  const std::vector<std::shared_ptr<winsim::BusDevice>> devices = DriverDevices();
  if (index >= devices.size()) return false;
  auto opened = std::make_unique<CCyControlEndPoint::Device>();
  opened->device = devices[index];
  opened->session = devices[index]->Session();
  opened->identity = devices[index]->Identity();
  // A device already in use is refused before anything is kept, so IsOpen stays false.
  if (opened->identity.inUse) return false;
  opened->path = winsim::LibraryPathOf(opened->identity);
  opened->friendlyName = winsim::FriendlyNameOf(opened->identity);
  opened->deviceName = winsim::DeviceNameOf(opened->identity);
  device_ = std::move(opened);
  endpoint_.reset(new CCyControlEndPoint(*device_));
  return true;
}

void CCyUSBDevice::Close() {
  // The endpoint was built over *device_, so it is dropped before the record it refers to.
  endpoint_.reset();
  device_.reset();
}

bool CCyUSBDevice::IsOpen() const { return device_ != nullptr; }

USHORT CCyUSBDevice::VendorID() const { return device_ ? device_->identity.vid : 0; }

USHORT CCyUSBDevice::ProductID() const { return device_ ? device_->identity.pid : 0; }

const char* CCyUSBDevice::FriendlyName() const { return device_ ? device_->friendlyName.c_str() : ""; }

const char* CCyUSBDevice::DeviceName() const { return device_ ? device_->deviceName.c_str() : ""; }

const char* CCyUSBDevice::DevicePath() const { return device_ ? device_->path.c_str() : ""; }

const wchar_t* CCyUSBDevice::SerialNumber() const { return device_ ? device_->identity.serial.c_str() : L""; }

CCyControlEndPoint* CCyUSBDevice::ControlEndPoint() { return endpoint_.get(); }
