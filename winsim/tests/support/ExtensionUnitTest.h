// Fixture of the extension-unit tests: the unit cameras of the shared builders, node properties as the bytes they
// travel as, and the node objects of a media source that send them.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <ksproxy.h>
#include <testsupport/SimWorld.h>
#include <vidcap.h>
#include <winsim/World.h>

#include "ComRef.h"
#include "MediaSource.h"

using Bytes = std::vector<uint8_t>;

// Little-endian GUID bytes of the two bridges' property sets.
inline constexpr std::array<uint8_t, 16> kFx20Set = {0x4D, 0x9C, 0x7B, 0x2C, 0xC2, 0xCC, 0xDA, 0x47,
                                                     0x82, 0xF2, 0x7F, 0x7A, 0x26, 0x3A, 0x49, 0xC2};
inline constexpr std::array<uint8_t, 16> kFx3Set = {0x97, 0x3D, 0xF3, 0x6F, 0x1F, 0x7A, 0x0D, 0x4C,
                                                    0xB2, 0xD2, 0x59, 0xFB, 0x17, 0x89, 0x64, 0xC5};
inline constexpr uint32_t kGet = 0x10000001;
inline constexpr uint32_t kSet = 0x10000002;

// A node property as it travels: set GUID, id, flags, node, reserved; 32 bytes.
inline std::array<uint8_t, 32> Request(const std::array<uint8_t, 16>& set, uint32_t id, uint32_t flags,
                                       uint32_t node = 2) {
  std::array<uint8_t, 32> bytes{};
  std::copy(set.begin(), set.end(), bytes.begin());
  for (int i = 0; i < 4; ++i) {
    bytes[16 + i] = static_cast<uint8_t>(id >> (8 * i));
    bytes[20 + i] = static_cast<uint8_t>(flags >> (8 * i));
    bytes[24 + i] = static_cast<uint8_t>(node >> (8 * i));
  }
  return bytes;
}

class ExtensionUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    winsim::World::Get().Clear();
    testsupport::AttachUnitCameras();
  }
  void TearDown() override { winsim::World::Get().Clear(); }

  static winsim::ComRef<winsim::MediaSource> Source(const std::string& id) {
    return winsim::ComRef<winsim::MediaSource>::Adopt(new winsim::MediaSource(winsim::World::Get().Device(id)));
  }

  static HRESULT CreateNode(winsim::MediaSource* source, DWORD node, REFIID iid, void** object) {
    IKsTopologyInfo* topology = nullptr;
    const HRESULT hr = source->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology));
    if (FAILED(hr)) return hr;
    const auto held = winsim::ComRef<IKsTopologyInfo>::Adopt(topology);
    return topology->CreateNodeInstance(node, iid, object);
  }

  static winsim::ComRef<IKsControl> Node(winsim::MediaSource* source, DWORD node = 2) {
    IKsControl* control = nullptr;
    EXPECT_EQ(CreateNode(source, node, IID_IKsControl, reinterpret_cast<void**>(&control)), S_OK);
    return winsim::ComRef<IKsControl>::Adopt(control);
  }

  // Sends the request bytes with `data`; `returned` receives the byte count.
  static HRESULT Send(IKsControl* node, const std::array<uint8_t, 32>& request, Bytes& data, ULONG& returned,
                      ULONG requestLength = 32) {
    KSP_NODE property;
    std::memcpy(&property, request.data(), sizeof property);
    return node->KsProperty(&property.Property, requestLength, data.data(), static_cast<ULONG>(data.size()), &returned);
  }
};
