// The camera-profile holder.
#include "ZkProfileConfig.h"

#include <rapidjson/document.h>

#include "PendingOperation.h"

ZkProfileConfig::ZkProfileConfig(ZkZelkorCamera* camera) : camera(camera) {}

ZkProfileConfig::~ZkProfileConfig() = default;

int ZkProfileConfig::LoadProfileConfig(std::string) {
  return PendingOperation("ZkProfileConfig::LoadProfileConfig", __LINE__);
}

int ZkProfileConfig::ActivateProfileImageProcessing() {
  return PendingOperation("ZkProfileConfig::ActivateProfileImageProcessing", __LINE__);
}

int ZkProfileConfig::ActivateProfileStreaming() {
  return PendingOperation("ZkProfileConfig::ActivateProfileStreaming", __LINE__);
}
