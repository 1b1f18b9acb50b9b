// A program that ends while a camera it holds in a global object streams: it must exit cleanly, which the
// sanitizers check. Exits 0 when it got a frame; 1 when the road failed before the exit.
#include <cstdio>
#include <memory>
#include <vector>

#include <mfapi.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

namespace {

std::shared_ptr<ZkCamera> streaming;  // destroyed during the exit, with its reader running

bool StartStreaming() {
  winsim::SimCamera camera = winsim::MakeCamera("cam", L"Exit Cam", 0x04B4, 0x00F3);
  camera.mediaTypes = {winsim::VideoMediaType(MFVideoFormat_YUY2, 64, 32, 30, 1)};
  winsim::World::Get().Clear();
  winsim::World::Get().Attach(camera);
  std::vector<std::string> names;
  if (ZkDiscoverCameraDevices(names) != 1) return false;
  streaming = ZkInitialCameraDevice(0);
  const ZkFormat format{0, 64, 32, 30, ZK_IMAGE_FORMAT_YUY2};
  if (!streaming || ZkOpen(streaming) != 0 || ZkSetFormat(streaming, format) != 0 || ZkStartStreaming(streaming) != 0) {
    return false;
  }
  std::vector<uint8_t> frame(64 * 32 * 2);
  int size = static_cast<int>(frame.size());
  return ZkGetImage(streaming, frame.data(), &size, 5000) == ZK_CAPTURE_RESULT_OK;
}

}  // namespace

int main() {
  if (StartStreaming()) return 0;
  std::fprintf(stderr, "the camera did not stream\n");
  return 1;
}
