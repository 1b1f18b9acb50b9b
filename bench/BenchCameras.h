// The simulated cameras the frame benchmarks stream from: one per case, each with the case's format as its only
// native type, frames on the scaled clock.
#pragma once

#include <cstdint>
#include <string>

#include <mfapi.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

struct BenchCase {
  const char* name;
  const GUID* subtype;
  ZK_IMAGE_FORMAT format;
  uint16_t width;
  uint16_t height;
};

inline const BenchCase kBenchCases[] = {
    {"YUY2_1920x1080", &MFVideoFormat_YUY2, ZK_IMAGE_FORMAT_YUY2, 1920, 1080},
    {"NV12_3840x2160", &MFVideoFormat_NV12, ZK_IMAGE_FORMAT_NV12, 3840, 2160},
    {"MJPG_3840x2160", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_MJPG, 3840, 2160},
};

// Replaces the world by one camera per case, in the cases' order (a case's position is its enumeration index). With
// a Sleep scale of 0 every frame is there when asked for, so the calls measure the system, not the frame interval.
inline void BuildBenchWorld() {
  winsim::World& world = winsim::World::Get();
  world.Clear();
  world.SetFrameClock(winsim::FrameClock::kScaled);
  for (std::size_t i = 0; i < std::size(kBenchCases); ++i) {
    const std::string n = std::to_string(i + 1);
    winsim::SimCamera camera;
    camera.id = "bench" + n;
    camera.friendlyName = L"Bench Camera " + std::wstring(n.begin(), n.end());
    camera.vid = 0x1234;
    camera.pid = static_cast<uint16_t>(0x0100 + i);
    camera.interfaceInstance = "6&B" + n + "&0&0000";
    camera.serial = L"BENCH000" + std::wstring(n.begin(), n.end());
    camera.usb.port = static_cast<int>(i) + 1;
    camera.mediaTypes = {
        winsim::VideoMediaType(*kBenchCases[i].subtype, kBenchCases[i].width, kBenchCases[i].height, 30, 1)};
    world.Attach(camera);
  }
}
