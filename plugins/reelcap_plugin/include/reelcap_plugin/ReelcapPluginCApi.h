// The recording plug-in's exported functions: registration and the application's frame and preference calls.
#pragma once

#include <flutter_plugin_registrar.h>

#include <stdint.h>

#if defined(__cplusplus)
extern "C" {
#endif

FLUTTER_PLUGIN_EXPORT void ReelcapPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

// Queues a copy of the frame for the running recording; callable from any thread. 0, or a negative result.
FLUTTER_PLUGIN_EXPORT int addVideoFrameBuffer(const uint8_t* buffer, int size, int width, int height, int format);

// 0 selects FFV1, any other value H.264, from the next recording on. Returns 0.
FLUTTER_PLUGIN_EXPORT int setVideoEncodingPreference(int encoding);

#if defined(__cplusplus)
}
#endif
