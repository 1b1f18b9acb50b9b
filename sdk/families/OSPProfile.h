// The OSP profile reader of a module camera: the profile record the module stores and its flag byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zelkorsdk.h"

class ZkZelkorCamera;

// The OSP profile record as the module stores it.
#pragma pack(push, 1)
struct OSPProfileRecord {
  uint8_t bytes[80];
};
#pragma pack(pop)
static_assert(sizeof(OSPProfileRecord) == 80);

// The caller serialises, as for every operation on its camera.
class OSPProfile {
 public:
  explicit OSPProfile(ZkZelkorCamera* camera) : camera(camera), registerCamera(camera) {}
  virtual ~OSPProfile() = default;
  OSPProfile(const OSPProfile&) = delete;
  OSPProfile& operator=(const OSPProfile&) = delete;

  virtual int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) = 0;
  virtual int GetOSPProfileConfig(std::string& json) = 0;
  virtual int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) = 0;
  int SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag);

 protected:
  ZkZelkorCamera* camera;          // header version, device record, streamer and control
  ZkZelkorCamera* registerCamera;  // register reads and the boot-data address
  bool hasYUY2 = false;
  bool formatsChecked = false;
};

// The reader of the microcontroller modules.
class KORAOSPProfile final : public OSPProfile {
 public:
  using OSPProfile::OSPProfile;
  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
};

// The reader of the AP1302 modules.
class KORBOSPProfile final : public OSPProfile {
 public:
  using OSPProfile::OSPProfile;
  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
};
