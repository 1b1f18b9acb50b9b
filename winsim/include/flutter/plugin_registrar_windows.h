// The registrar of a plug-in of a desktop application on this platform.
#pragma once

#include <windows.h>

#include "plugin_registrar.h"

namespace flutter {

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar);
  ~PluginRegistrarWindows() override;
};

}  // namespace flutter
