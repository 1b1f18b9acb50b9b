// What tests see of the bus devices that are not cameras.
#include <winsim/UsbBus.h>

#include <winsim/World.h>

#include <stdexcept>

#include "BusDevice.h"
#include "ForeignUsbDevice.h"

namespace winsim {

namespace {

// Unlike BusIdentity, this throws std::invalid_argument for an unknown id. BusDeviceOf also finds
// devices that are still waiting to arrive and ones that have departed.
std::shared_ptr<BusDevice> Named(const std::string& id) {
  std::shared_ptr<BusDevice> device = World::Get().BusDeviceOf(id);
  if (!device) throw std::invalid_argument("no bus device \"" + id + "\" in the world");
  return device;
}

}  // namespace

// Copies every logged request without filtering. Because departed devices are still found, their
// requests stay readable after they leave, until the same id is attached again.
std::vector<BusRequest> BusRequests(const std::string& id) {
  std::vector<BusRequest> requests;
  for (const LoggedRequest& r : Named(id)->Requests()) {
    requests.push_back(
        {r.setup.request, r.setup.In(), r.setup.value, r.setup.index, r.setup.length, r.bytes, r.accepted});
  }
  return requests;
}

void ClearBusRequests(const std::string& id) { Named(id)->ClearRequests(); }

// Returns nullopt when no present, pending or departed device has the id.
std::optional<UsbIdentity> BusIdentity(const std::string& id) {
  const std::shared_ptr<BusDevice> device = World::Get().BusDeviceOf(id);
  if (!device) return std::nullopt;
  return device->Identity();
}

// World::Attach replaces any device in the world that has the same Id().
void AttachForeignDevice(const UsbIdentity& identity) {
  World::Get().Attach(std::make_shared<ForeignUsbDevice>(identity));
}

}  // namespace winsim
