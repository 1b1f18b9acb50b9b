// The camera-profile holder of a module camera: the last valid profile document.
#pragma once

#include <memory>
#include <string>

#include <rapidjson/fwd.h>

class ZkZelkorCamera;

// The caller serialises, as for every operation on its camera.
class ZkProfileConfig {
 public:
  explicit ZkProfileConfig(ZkZelkorCamera* camera);
  ~ZkProfileConfig();
  ZkProfileConfig(const ZkProfileConfig&) = delete;
  ZkProfileConfig& operator=(const ZkProfileConfig&) = delete;

  int LoadProfileConfig(std::string profileText);
  int ActivateProfileImageProcessing();
  int ActivateProfileStreaming();

 private:
  ZkZelkorCamera* camera;                         // the camera that contains this object
  std::unique_ptr<rapidjson::Document> document;  // null until a valid profile is loaded
};
