// The plug-in's registration entry and the exported C function the engine calls.
#include "ZelkorSDKPlugin.h"

#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

#include "ZelkorSDKPluginImpl.h"

namespace zelkorsdk {

void ZelkorSDKPlugin::RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar) {
  ZelkorSDKPluginImpl::RegisterWithRegistrar(registrar);
}

}  // namespace zelkorsdk

void ZelkorsdkPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  zelkorsdk::ZelkorSDKPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}
