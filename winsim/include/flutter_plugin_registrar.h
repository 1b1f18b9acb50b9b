// The engine's C-level plug-in registrar, as a plug-in's C registration function receives it.
#pragma once

#include "flutter_export.h"

// What a plug-in library marks for export: its C registration function and its other C entry points.
#ifndef FLUTTER_PLUGIN_EXPORT
#define FLUTTER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

// Opaque; one per engine, owned by the engine.
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;

// Called on the engine's platform thread when the engine shuts down, before its registrar goes away.
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(FlutterDesktopPluginRegistrarRef registrar);

// One handler per registrar; a later call replaces it.
FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback);

#if defined(__cplusplus)
}  // extern "C"
#endif
