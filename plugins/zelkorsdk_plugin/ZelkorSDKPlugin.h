// The plug-in's registration entry.
#pragma once

#include <flutter/plugin_registrar_windows.h>

namespace zelkorsdk {

// Never instantiated.
class ZelkorSDKPlugin {
 public:
  ZelkorSDKPlugin() = delete;
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);
};

}  // namespace zelkorsdk
