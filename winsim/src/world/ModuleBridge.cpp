// What tests see of a module camera's USB bridge, found through the world.
#include <winsim/ModuleBridge.h>

#include <winsim/World.h>

#include <stdexcept>

#include "UvcCamera.h"
#include "i2c/RegisterMapDevice.h"
#include "module/AP1302.h"
#include "module/KoraModule.h"
#include "module/Microcontroller.h"

namespace winsim {

namespace {

// Looks up a camera that has already arrived through World::Device. It throws
// std::invalid_argument when no camera has the id or when the camera has no extension unit.
// Because of that check, every helper below may dereference Unit() without testing it.
std::shared_ptr<UvcCamera> ModuleCamera(const std::string& cameraId) {
  std::shared_ptr<UvcCamera> camera = World::Get().Device(cameraId);
  if (!camera) throw std::invalid_argument("no camera \"" + cameraId + "\" in the world");
  if (!camera->Unit()) throw std::invalid_argument("camera \"" + cameraId + "\" has no extension unit");
  return camera;
}

std::shared_ptr<ExtensionUnit> UnitOf(const std::string& cameraId) { return ModuleCamera(cameraId)->Unit(); }

// The device's register space holding `reg`: a microcontroller's extended space for 0xF000rrrr (`reg` becomes
// rrrr), else the device itself.
std::shared_ptr<RegisterMapDevice> ModuleDevice(const std::string& cameraId, uint8_t i2cAddress, uint32_t& reg) {
  // Searches the I2C bus behind the camera's extension unit, by address.
  std::shared_ptr<I2cDevice> found = UnitOf(cameraId)->Bus().Find(i2cAddress);
  // A KoraModule::Port at the address is replaced by its module's Application() device, so reads
  // and writes reach that device and not the port object.
  if (const auto port = std::dynamic_pointer_cast<KoraModule::Port>(found)) found = port->Module().Application();
  auto device = std::dynamic_pointer_cast<RegisterMapDevice>(found);
  if (!device) throw std::invalid_argument("no register device on the bus of camera \"" + cameraId + "\" there");
  const auto microcontroller = std::dynamic_pointer_cast<Microcontroller>(device);
  // The register stays as given for any device that is not a microcontroller, and for a
  // microcontroller register below kExtendedBase. In both cases the device's own register space is
  // returned.
  if (!microcontroller || reg < Microcontroller::kExtendedBase) return device;
  // `reg` is an in/out parameter. For example, kExtendedBase + 0x10 becomes 0x10, which the caller
  // then uses as an offset into the extended space.
  reg -= Microcontroller::kExtendedBase;
  // The aliasing shared_ptr constructor shares ownership of the microcontroller while pointing at
  // its Extended() space. The space therefore lives as long as any holder of the returned pointer.
  return {microcontroller, &microcontroller->Extended()};
}

}  // namespace

// The camera's requests that reached its extension unit, as the bridge saw them.
std::vector<BridgeRequest> BridgeRequests(const std::string& cameraId) {
  std::vector<BridgeRequest> requests;
  // Keeps only the logged requests that ToExtensionUnit accepts. The first field is the high byte
  // of setup.value: 0x0A00 gives 0x0A.
  for (const LoggedRequest& r : ModuleCamera(cameraId)->Requests()) {
    if (!UvcCamera::ToExtensionUnit(r.setup)) continue;
    requests.push_back(
        {static_cast<uint8_t>(r.setup.value >> 8), r.setup.request, r.setup.length, r.bytes, r.accepted});
  }
  return requests;
}

void ClearBridgeRequests(const std::string& cameraId) { ModuleCamera(cameraId)->ClearRequests(); }

BridgeState BridgeStateOf(const std::string& cameraId) { return UnitOf(cameraId)->State(); }

// ModuleDevice runs before any read, so a missing device throws even when `count` is 0. Register
// addresses are reg + i in 32-bit arithmetic, already rebased for the extended space.
Blob PeekModule(const std::string& cameraId, uint8_t i2cAddress, uint32_t reg, std::size_t count) {
  const std::shared_ptr<RegisterMapDevice> device = ModuleDevice(cameraId, i2cAddress, reg);
  Blob bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = device->Peek(reg + static_cast<uint32_t>(i));
  return bytes;
}

// Writes one byte per Poke, at consecutive addresses starting from the rebased `reg`.
void PokeModule(const std::string& cameraId, uint8_t i2cAddress, uint32_t reg, std::span<const uint8_t> bytes) {
  const std::shared_ptr<RegisterMapDevice> device = ModuleDevice(cameraId, i2cAddress, reg);
  for (std::size_t i = 0; i < bytes.size(); ++i) device->Poke(reg + static_cast<uint32_t>(i), bytes[i]);
}

// Finds the sensor only through an AP1302 at the fixed address 0x3D. It throws when that address
// holds no AP1302 or when Sensor(sid) gives null. No extended-space rebasing applies here.
Blob PeekImageSensor(const std::string& cameraId, uint8_t sid, uint32_t reg, std::size_t count) {
  const auto processor = std::dynamic_pointer_cast<AP1302>(UnitOf(cameraId)->Bus().Find(0x3D));
  const std::shared_ptr<ImageSensor> sensor = processor ? processor->Sensor(sid) : nullptr;
  if (!sensor) throw std::invalid_argument("no image sensor there behind camera \"" + cameraId + "\"");
  Blob bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = sensor->Peek(reg + static_cast<uint32_t>(i));
  return bytes;
}

}  // namespace winsim
