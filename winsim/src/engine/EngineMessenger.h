// The engine's side of a registrar: what the client wrapper's messenger reaches.
#pragma once

#include <memory>

#include <flutter/binary_messenger.h>
#include <flutter_plugin_registrar.h>

namespace winsim {

// The messenger of the engine owning `registrar`.
std::unique_ptr<flutter::BinaryMessenger> MakeEngineMessenger(FlutterDesktopPluginRegistrarRef registrar);

}  // namespace winsim
