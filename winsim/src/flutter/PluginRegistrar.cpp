// The client wrapper's registrars: the messenger of an engine registrar, the plug-ins it owns, and the manager.
#include <flutter/plugin_registrar.h>
#include <flutter/plugin_registrar_windows.h>

#include <map>
#include <mutex>

#include "EngineMessenger.h"

namespace flutter {

namespace {

// Maps each engine registrar to the single wrapper adopted for it; the mutex guards every lookup,
// insertion and removal.
struct Registrars {
  std::mutex mutex;
  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> wrappers;
};

Registrars& TheRegistrars() {
  static Registrars* registrars = new Registrars;  // never destroyed: engines may shut down during exit
  return *registrars;
}

}  // namespace

// Each wrapper gets its own messenger built from the engine registrar it wraps.
PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar)
    : registrar_(core_registrar), messenger_(winsim::MakeEngineMessenger(core_registrar)) {}

// The plug-ins go first, newest first, while the messenger they may use still exists.
PluginRegistrar::~PluginRegistrar() {
  while (!plugins_.empty()) plugins_.pop_back();
}

// Plug-ins are kept in the order added, which the destructor reverses when releasing them.
void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

PluginRegistrarWindows::PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar)
    : PluginRegistrar(core_registrar) {}

PluginRegistrarWindows::~PluginRegistrarWindows() = default;

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  static PluginRegistrarManager* manager = new PluginRegistrarManager;  // never destroyed, like the registrars
  return manager;
}

// Returns null for a registrar never adopted or already destroyed; the returned pointer stays
// valid only until OnRegistrarDestroyed removes its entry.
PluginRegistrar* PluginRegistrarManager::Find(FlutterDesktopPluginRegistrarRef registrar_ref) {
  Registrars& registrars = TheRegistrars();
  std::lock_guard lock(registrars.mutex);
  const auto found = registrars.wrappers.find(registrar_ref);
  return found == registrars.wrappers.end() ? nullptr : found->second.get();
}

PluginRegistrar* PluginRegistrarManager::Adopt(FlutterDesktopPluginRegistrarRef registrar_ref,
                                               std::unique_ptr<PluginRegistrar> wrapper) {
  Registrars& registrars = TheRegistrars();
  std::lock_guard lock(registrars.mutex);
  // try_emplace leaves `wrapper` untouched when the registrar is already present, so a second
  // Adopt keeps the first wrapper, returns it, and the new one is destroyed at the end of this
  // function.
  const auto [entry, added] = registrars.wrappers.try_emplace(registrar_ref, std::move(wrapper));
  // The destruction handler is registered once, on the first adoption of a registrar.
  if (added) FlutterDesktopPluginRegistrarSetDestructionHandler(registrar_ref, OnRegistrarDestroyed);
  return entry->second.get();
}

void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar_ref) {
  // The wrapper is moved out so it is destroyed at the end of this function, after the lock is
  // released, letting its plug-ins' destructors call Find or Adopt without taking the mutex twice.
  std::unique_ptr<PluginRegistrar> wrapper;
  {
    Registrars& registrars = TheRegistrars();
    std::lock_guard lock(registrars.mutex);
    const auto found = registrars.wrappers.find(registrar_ref);
    // A registrar that was never adopted has nothing to release.
    if (found == registrars.wrappers.end()) return;
    wrapper = std::move(found->second);
    registrars.wrappers.erase(found);
  }
}

}  // namespace flutter
