// The client wrapper's registrar: the engine's messenger and the plug-ins it owns until the engine shuts down.
#pragma once

#include <flutter_plugin_registrar.h>

#include <memory>
#include <vector>

#include "binary_messenger.h"

namespace flutter {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

// Used on the engine's platform thread only.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }
  BinaryMessenger* messenger() { return messenger_.get(); }
  // Owns `plugin` until the engine shuts down; it is then destroyed on the platform thread, before the messenger.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// One wrapper per engine registrar, made on first request and destroyed when its engine shuts down. Thread-safe.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar_ref) {
    if (PluginRegistrar* known = Find(registrar_ref)) return static_cast<T*>(known);
    return static_cast<T*>(Adopt(registrar_ref, std::make_unique<T>(registrar_ref)));
  }

 private:
  PluginRegistrarManager() = default;
  PluginRegistrar* Find(FlutterDesktopPluginRegistrarRef registrar_ref);
  // Keeps `wrapper` unless the registrar has one already; returns the one kept.
  PluginRegistrar* Adopt(FlutterDesktopPluginRegistrarRef registrar_ref, std::unique_ptr<PluginRegistrar> wrapper);
  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar_ref);
};

}  // namespace flutter
