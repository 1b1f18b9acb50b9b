// The recording plug-in's exported functions; each forwards to the plug-in.
#include "reelcap_plugin/ReelcapPluginCApi.h"

#include <flutter/plugin_registrar_windows.h>

#include "ReelcapPlugin.h"

// The C registrar handle is wrapped in the Windows registrar that the plug-in registers with.
void ReelcapPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  reelcap::ReelcapPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}

// The frame goes to the plug-in instance, or -5 is returned when none exists.
int addVideoFrameBuffer(const uint8_t* buffer, int size, int width, int height, int format) {
  return reelcap::ReelcapPlugin::AddFrameToInstance(buffer, size, width, height, format);
}

// This always returns 0; the value takes effect at the next recording.
int setVideoEncodingPreference(int encoding) { return reelcap::ReelcapPlugin::SetVideoEncodingPreference(encoding); }
