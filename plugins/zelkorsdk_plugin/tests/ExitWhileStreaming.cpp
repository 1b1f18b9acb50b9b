// A host that ends while two cameras are registered with the plug-in and streaming: the engine goes first, the
// registry's cameras at exit. Exits 0 when both streamed; 1 when the road failed before the exit.
#include <cstdio>
#include <string>

#include <mfapi.h>
#include <winsim/HostApp.h>
#include <winsim/World.h>
#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

namespace {

namespace dart = winsim::dart;

bool Stream(winsim::HostApp& app, int index) {
  const winsim::HostReply initialised = app.Call("zelkorsdk", "initializeCameraDevice", dart::Int(index));
  if (!initialised.IsSuccess()) return false;
  const flutter::EncodableValue id = initialised.value;
  if (!app.Call("zelkorsdk", "openCamera", id).IsSuccess() || !app.WaitEvent("zelkorsdk", "onOperationComplete")) {
    return false;
  }
  if (!app.Call("zelkorsdk", "setFormat", dart::List({id, dart::Int(0)})).IsSuccess() ||
      !app.Call("zelkorsdk", "startStreaming", id).IsSuccess()) {
    return false;
  }
  int result = 0;
  uint8_t* frame = getImageFromCamera(std::get<int32_t>(id), &result, 5000, 0, 64, 32);
  freeImageBuffer(frame);
  return frame != nullptr;
}

}  // namespace

int main() {
  winsim::World::Get().Clear();
  for (const char* id : {"one", "two"}) {
    winsim::SimCamera camera = winsim::MakeCamera(id, L"Exit Cam", 0x04B4, 0x00F3);
    camera.mediaTypes = {winsim::VideoMediaType(MFVideoFormat_YUY2, 64, 32, 30, 1)};
    winsim::World::Get().Attach(camera);
  }
  winsim::HostApp app;
  app.Register(ZelkorsdkPluginCApiRegisterWithRegistrar);
  if (Stream(app, 0) && Stream(app, 1)) return 0;
  std::fprintf(stderr, "the cameras did not stream\n");
  return 1;
}
