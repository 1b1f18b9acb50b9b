// The plug-in's exported C functions: registration with the engine and the frame exports.
#pragma once

#include <cstdint>

#include <flutter_plugin_registrar.h>  // FLUTTER_PLUGIN_EXPORT

extern "C" {

// Creates the "zelkorsdk" channel and its plug-in object on the engine's platform thread.
FLUTTER_PLUGIN_EXPORT void ZelkorsdkPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

// A new uninitialised block of `size` bytes; null for a negative size or when it cannot be allocated.
FLUTTER_PLUGIN_EXPORT uint8_t* allocateImageBuffer(int size);
// Releases a block of allocateImageBuffer or getImageFromCamera; null is ignored.
FLUTTER_PLUGIN_EXPORT void freeImageBuffer(uint8_t* buffer);
// One frame of camera `handleId` in a new block of width x height x 3 bytes, its length stored in `*outResult`;
// otherwise null and the capture result (-3 when the plug-in refuses the call). Waits at most the low 16 bits of
// `timeoutMs` (0 polls); `outResult` may be null; `unused` is not read.
FLUTTER_PLUGIN_EXPORT uint8_t* getImageFromCamera(int handleId, int* outResult, int timeoutMs, int unused, int width,
                                                  int height);

}  // extern "C"
