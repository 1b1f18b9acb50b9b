// The camera-profile holder of a module camera: the last valid profile document.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <rapidjson/fwd.h>

#include "zelkorsdk.h"

class ZkZelkorCamera;

// The property of a profile member name: ZK_ISP_IMAGE_PROPERTIES (else 30), ZK_UVC_IMAGE_PROPERTIES (else 17).
int GetISPPropertyByName(std::string name);
int GetUVCPropertyByName(std::string name);
// The profile's name of a pixel format; "UYVY" for codes without one.
const char* GetPixelFormatName(ZK_IMAGE_FORMAT format);

// Thread-safe: a load replaces the kept profile under a small lock; an activation applies a counted copy of the one
// kept when it began, so a load made meanwhile (from its own log callback too) takes effect for the next.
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
  // Apply the members in document order; a member that cannot be applied is logged and skipped.
  void ApplyUVCProfiles(const rapidjson::Value& profiles);
  void ApplyISPProfiles(const rapidjson::Value& profiles);
  void ApplyMaxFPS(int fps);
  // The kept profile, null until a valid one is loaded; writes no line.
  std::shared_ptr<const rapidjson::Document> KeptProfile() const;

  ZkZelkorCamera* camera;  // the camera that contains this object
  mutable std::mutex documentMutex;
  std::shared_ptr<const rapidjson::Document> document;  // under documentMutex
};
