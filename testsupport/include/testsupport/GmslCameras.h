// Builders of module cameras with a GMSL link behind the bridge, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <testsupport/ModuleCameras.h>
#include <winsim/BootHeader.h>
#include <winsim/SimCamera.h>

namespace testsupport {

inline constexpr uint8_t kDeserializerAddress = 0x28;
inline constexpr uint8_t kSerializerAddress = 0x40;  // link A

// A serializer at `address` on the deserializer's `port`, its link working in each direction down to the limits.
inline winsim::SimGmslSerializer GmslSerializer(uint8_t address = kSerializerAddress, uint32_t port = 0,
                                                winsim::SimGmslDirection forward = {},
                                                winsim::SimGmslDirection reverse = {}) {
  winsim::SimGmslSerializer serializer;
  serializer.address = address;
  serializer.port = port;
  serializer.forward = std::move(forward);
  serializer.reverse = std::move(reverse);
  return serializer;
}

// A deserializer of `model` at `address` with `serializers` on its ports.
inline winsim::SimGmslDeserializer GmslDeserializer(std::vector<winsim::SimGmslSerializer> serializers,
                                                    const std::string& model = "MAX96716A",
                                                    uint8_t address = kDeserializerAddress) {
  winsim::SimGmslDeserializer deserializer;
  deserializer.model = model;
  deserializer.address = address;
  deserializer.serializers = std::move(serializers);
  return deserializer;
}

// A UCA module camera (bridge 24.7.3.0) with `deserializers` on its bus next to the module's own devices.
inline winsim::SimCamera GmslModuleCamera(const std::string& id,
                                          std::vector<winsim::SimGmslDeserializer> deserializers) {
  winsim::SimCamera camera = UcaModuleCamera(id, {24, 7, 3, 0}, winsim::BootHeaderBytes(HeaderV3()));
  camera.extensionUnit->gmsl = std::move(deserializers);
  return camera;
}

}  // namespace testsupport
