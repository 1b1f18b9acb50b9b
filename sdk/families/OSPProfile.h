// The OSP profile reader of a module camera: the profile record the module stores and its flag byte.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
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

// One member of the rendered "ISPProfiles": its name and its value read from a record.
struct OSPIspMember {
  const char* name;
  int64_t (*value)(const OSPProfileRecord& record);
};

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
  // 0 when the module's boot-data header is of version 3 or later; else -1 after an error line naming `operation`.
  int CheckHeaderVersion(const char* operation);
  // The texts of a module line's record read, each spelling its prefix (the tag and line fields) as the line writes
  // it: the failed read, and the checksum warning with the computed and the stored sum.
  struct RecordMessages {
    const char* readFailure;
    const char* checksumMismatch;
  };
  // Reads the record at `device` `reg` into `record` and checks its sum of bytes 0-77 against the stored u16 (a
  // mismatch is only a warning); -1 after the failure line with `record` untouched.
  int ReadRecord(const char* operation, uint8_t device, uint16_t reg, const RecordMessages& messages,
                 std::unique_ptr<OSPProfileRecord>& record);
  // The record's first byte into `flag`; -1 after an error line with `flag` untouched.
  int ReadFlag(const char* operation, uint8_t device, uint16_t reg, ZK_OSP_PROFILE_FLAG& flag);
  // The record as a profile document whose "ISPProfiles" holds `ispMembers`; 0 or -1 as GetOSPProfilePrivate.
  int RenderConfig(std::string& json, std::span<const OSPIspMember> ispMembers);

  ZkZelkorCamera* camera;          // header version, device record, streamer and control
  ZkZelkorCamera* registerCamera;  // register reads and the boot-data address
  bool hasYUY2 = false;
  bool formatsChecked = false;

 private:
  int SetOSPProfileFlagUVC(ZK_OSP_PROFILE_FLAG flag);
  int SetOSPProfileFlagMIPI();
};

// The reader of the microcontroller modules.
class KORAOSPProfile final : public OSPProfile {
 public:
  using OSPProfile::OSPProfile;
  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;
};

// The reader of the AP1302 modules: the record lies in the boot-data EEPROM right behind the header's content.
class KORBOSPProfile final : public OSPProfile {
 public:
  using OSPProfile::OSPProfile;
  int GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) override;
  int GetOSPProfileConfig(std::string& json) override;
  int GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) override;

 private:
  // The header gate, then the EEPROM device and register of the record; -1 after an error line naming `operation`
  // when the gate refuses or the boot-data header cannot be read.
  int FindRecord(const char* operation, uint8_t& device, uint16_t& reg);
};
