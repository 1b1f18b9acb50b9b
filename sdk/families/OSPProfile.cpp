// The OSP profile readers: the record's place on each module line, its checksum, its rendering as a profile
// document, and the flag.
#include "OSPProfile.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ExtensionUnitSelectors.h"
#include "ModuleBusLock.h"
#include "ZkZelkorCamera.h"
#include "ZkZelkorUVCCamera.h"
#include "core/Logger.h"

namespace {

constexpr uint8_t kRegisterWidth = 2;
// Fixed register of the KORA record on the boot-data device; KORB instead computes its register
// from the header in FindRecord.
constexpr uint32_t kKORARecordRegister = 0x4100;
// Every public profile call passes CheckHeaderVersion first, so a header below this version, or an
// unreadable one that leaves 0, fails them all.
constexpr uint8_t kMinimumHeaderVersion = 3;
// FindRecord moves to the next device address once the record's address reaches this value; only
// the low 16 bits become the register.
constexpr uint32_t kNextDeviceFrom = 0x10000;
// Slept after a successful UVC flag write and after a successful KORA flag read; a failure returns
// without the pause.
constexpr DWORD kFlagPauseMs = 100;
// Bytes 0-77 are summed and compared with the little-endian u16 at bytes 78-79; the sum is at most
// 78 x 255 = 19890, so it always fits that u16.
constexpr std::size_t kChecksumOffset = 78;

// Little-endian fields of the record.
uint32_t U8(const OSPProfileRecord& r, std::size_t at) { return r.bytes[at]; }
// Example: bytes 0x10 0x27 give 0x2710 = 10000; U32 joins two such words, low word first.
uint32_t U16(const OSPProfileRecord& r, std::size_t at) { return r.bytes[at] | r.bytes[at + 1] << 8; }
uint32_t U32(const OSPProfileRecord& r, std::size_t at) { return U16(r, at) | U16(r, at + 2) << 16; }

// The position of `value` in `table`, 0 when it is absent.
template <std::size_t N>
int64_t Position(uint32_t value, const uint32_t (&table)[N]) {
  // A value missing from the table yields 0, the same as a match on its first entry, so the
  // rendered number cannot tell the two apart.
  const auto found = std::find(std::begin(table), std::end(table), value);
  return found == std::end(table) ? 0 : found - std::begin(table);
}

// In each table the order sets the number rendered: a record value equal to the entry at index i
// renders as i.
constexpr uint32_t kExposureModes[] = {0x00, 0x0C, 0x09};
constexpr uint32_t kWhiteBalanceModes[] = {0x07, 0x0F};
constexpr uint32_t kSpecialEffects[] = {0x0, 0x3, 0x6, 0x7, 0xF};
constexpr uint32_t kFlickerModes[] = {0x0000, 0x3201, 0x3C01, 0x000E};
constexpr uint32_t kTriggerModes[] = {0x380, 0x381, 0x382, 0x383};
constexpr uint32_t kEHDRModes[] = {0x0001, 0x7FFF};

// trunc(scale x the word's signed fixed-point value with `fractionBits`), the word taken less `offset` modulo 2^16.
int64_t Fixed(uint32_t word, int fractionBits, int scale, uint32_t offset = 0) {
  // The subtraction wraps before the sign is taken: word 0x0800 less 0x1000 becomes 0xF800, read
  // as -2048.
  const auto value = static_cast<int16_t>(static_cast<uint16_t>(word - offset));
  // ldexp divides exactly by 2^fractionBits and trunc rounds toward zero: 0x1800 with 12 fraction
  // bits is 1.5, times 10 gives 15; -0.5 times 10 gives -5.
  return static_cast<int64_t>(std::trunc(scale * std::ldexp(static_cast<double>(value), -fractionBits)));
}

// x = w >> shift; x + below when (w & mask) <= limit, else x - above.
int64_t Offset(uint32_t w, int shift, uint32_t mask, uint32_t limit, int64_t below, int64_t above) {
  // With shift matching the mask, the test looks at the bits x came from: Brightness word 0x1000
  // gives x = 16 and 0x1000 <= 0x1000, so 16 + 16 = 32; word 0x2000 gives 32 - 240 = -208.
  const int64_t x = w >> shift;
  return (w & mask) <= limit ? x + below : x - above;
}

int64_t PanTilt(uint32_t w) {
  // Word 128 maps to 180 degrees less 180, i.e. 0; word 192 maps to 90 degrees, times 3600 =
  // 324000.
  const float degrees = (static_cast<float>(w) * 360.0f / 256.0f - 180.0f) * 3600.0f;
  // Adding 0.5 before trunc rounds a positive value to the nearest integer; a negative one such as
  // -1.7 becomes -1.
  return static_cast<int32_t>(std::trunc(static_cast<double>(degrees) + 0.5));
}

// One "UVCProfiles" entry, read from the same record bytes as the ISP members but with its own
// integer scaling.
struct UVCMember {
  const char* name;
  int64_t (*value)(const OSPProfileRecord& record);
};

using R = const OSPProfileRecord&;

// Rendered in this order under "UVCProfiles" for both families; readings can differ from the ISP
// ones, e.g. Saturation here takes byte 38 alone, where kSaturation reads it as the high byte of
// the word at 37.
constexpr UVCMember kUVCMembers[] = {
    {"ExposureTime", [](R r) -> int64_t { return U32(r, 23); }},
    {"ExposureGain", [](R r) -> int64_t { return U8(r, 27); }},
    {"ExposureMode", [](R r) -> int64_t { return U8(r, 22) == 0x0C ? 1 : 0; }},
    {"WhiteBalanceMode", [](R r) -> int64_t { return U8(r, 30) == 0x0F ? 1 : 0; }},
    {"WhiteBalanceTemperature", [](R r) -> int64_t { return U16(r, 31); }},
    {"BacklightCompensation", [](R r) { return Offset(U16(r, 28), 4, 0xFFF0, 0x0F00, 240, 3856); }},
    {"Brightness", [](R r) { return Offset(U16(r, 33), 8, 0xFF00, 0x1000, 16, 240); }},
    {"Contrast", [](R r) { return Offset(U16(r, 35), 12, 0xF000, 0x5000, 5, 11); }},
    {"Saturation", [](R r) -> int64_t { return U8(r, 38); }},
    {"Gamma",
     [](R r) -> int64_t {
       const int64_t w = U16(r, 39);
       // Integer division throughout: 0x2400 gives 2 x 1000 + 1024 x 1000 / 4096 = 2250, less 399
       // is 1851, and / 100 is 18.
       return ((w >> 12) * 1000 + ((w & 0x0FFF) * 1000) / 4096 - 399) / 100;
     }},
    {"Sharpness", [](R r) { return Offset(U16(r, 43), 8, 0xFF00, 0x2000, 32, 224); }},
    {"Zoom", [](R r) -> int64_t { return (U16(r, 49) >> 8) * 100 + ((U16(r, 49) & 0xFF) * 100) / 256; }},
    {"Pan", [](R r) { return PanTilt(U16(r, 51)); }},
    {"Tilt", [](R r) { return PanTilt(U16(r, 53)); }},
};

// Shared ISP readings; each family list below picks from them in its own key order.
const OSPIspMember kExposureTime{"ExposureTime", [](R r) -> int64_t { return U32(r, 23); }};
const OSPIspMember kExposureMinTime{"ExposureMinTime", [](R r) -> int64_t { return U32(r, 12); }};
const OSPIspMember kExposureMaxTime{"ExposureMaxTime", [](R r) -> int64_t { return U32(r, 16); }};
const OSPIspMember kExposureGain{"ExposureGain", [](R r) -> int64_t { return U8(r, 27); }};
const OSPIspMember kExposureMode{"ExposureMode", [](R r) { return Position(U8(r, 22), kExposureModes); }};
const OSPIspMember kWhiteBalanceMode{"WhiteBalanceMode", [](R r) { return Position(U8(r, 30), kWhiteBalanceModes); }};
const OSPIspMember kWhiteBalanceTemperature{"WhiteBalanceTemperature", [](R r) -> int64_t { return U16(r, 31); }};
const OSPIspMember kSaturation{"Saturation", [](R r) { return Fixed(U16(r, 37), 12, 10); }};
const OSPIspMember kGamma{"Gamma", [](R r) { return Fixed(U16(r, 39), 12, 10); }};
const OSPIspMember kFlipMode{"FlipMode", [](R r) -> int64_t { return U8(r, 45) & 0x03; }};
const OSPIspMember kSpecialEffectMode{"SpecialEffectMode",
                                      [](R r) { return Position(U8(r, 46) & 0x0F, kSpecialEffects); }};
const OSPIspMember kZoom{"Zoom", [](R r) { return Fixed(U16(r, 49), 8, 10); }};
const OSPIspMember kPan{"Pan", [](R r) { return Fixed(U16(r, 51), 8, 10); }};
const OSPIspMember kTilt{"Tilt", [](R r) { return Fixed(U16(r, 53), 8, 10); }};
// The flicker field is matched as a whole 16-bit word at 57, unlike the byte-wide mode fields.
const OSPIspMember kFlickMode{"FlickMode", [](R r) { return Position(U16(r, 57), kFlickerModes); }};
const OSPIspMember kJpegQual{"JpegQual", [](R r) -> int64_t { return U8(r, 59); }};
const OSPIspMember kTriggerMode{"TriggerMode", [](R r) { return Position(U16(r, 55), kTriggerModes); }};
const OSPIspMember kEHDRMode{"eHDRMode", [](R r) { return Position(U16(r, 60), kEHDRModes); }};
const OSPIspMember kEHDRRatioMin{"eHDRRatioMin", [](R r) { return Fixed(U16(r, 64), 8, 1); }};
const OSPIspMember kEHDRRatioMax{"eHDRRatioMax", [](R r) { return Fixed(U16(r, 66), 8, 1); }};
const OSPIspMember kEHDRAtmWeight{"eHDRAtmWeight", [](R r) { return Fixed(U16(r, 68), 12, 25); }};
const OSPIspMember kEHDRAtmMax{"eHDRAtmMax", [](R r) { return Fixed(U16(r, 70), 12, 10); }};
// Both counts share the word at 62: bits 0-2 are the minimum and bits 3-5 the maximum, e.g. 0x0015
// gives 5 and 2.
const OSPIspMember kEHDRMinNumber{"eHDRExposureMinNumber", [](R r) -> int64_t { return U16(r, 62) & 0x07; }};
const OSPIspMember kEHDRMaxNumber{"eHDRExposureMaxNumber", [](R r) -> int64_t { return U16(r, 62) >> 3 & 0x07; }};

// The microcontroller modules store these settings offset from their neutral value; the AP1302 modules do not.
const OSPIspMember kKORABacklight{"BacklightCompensation", [](R r) { return Fixed(U16(r, 28), 8, 10, 0x0F00); }};
// KORA subtracts the word's neutral value before scaling, so 0x1000 renders 0; the KORB reading
// uses the raw word, where 0x1000 gives 10.
const OSPIspMember kKORABrightness{"Brightness", [](R r) { return Fixed(U16(r, 33), 12, 10, 0x1000); }};
const OSPIspMember kKORAContrast{"Contrast", [](R r) { return Fixed(U16(r, 35), 12, 10, 0x5000); }};
const OSPIspMember kKORADenoise{"Denoise", [](R r) { return Fixed(U16(r, 41), 12, 10, 0x2000); }};
const OSPIspMember kKORASharpness{"Sharpness", [](R r) { return Fixed(U16(r, 43), 12, 10, 0x2000); }};
const OSPIspMember kKORBBacklight{"BacklightCompensation", [](R r) { return Fixed(U16(r, 28), 8, 10); }};
const OSPIspMember kKORBBrightness{"Brightness", [](R r) { return Fixed(U16(r, 33), 12, 10); }};
const OSPIspMember kKORBContrast{"Contrast", [](R r) { return Fixed(U16(r, 35), 12, 10); }};
const OSPIspMember kKORBDenoise{"Denoise", [](R r) { return Fixed(U16(r, 41), 12, 10); }};
const OSPIspMember kKORBSharpness{"Sharpness", [](R r) { return Fixed(U16(r, 43), 12, 10); }};

// Key order of KORA's "ISPProfiles"; only this list includes TriggerMode, and it places the offset
// readings after JpegQual.
const OSPIspMember kKORAIspMembers[] = {kExposureTime,
                                        kExposureMinTime,
                                        kExposureMaxTime,
                                        kExposureGain,
                                        kExposureMode,
                                        kWhiteBalanceMode,
                                        kWhiteBalanceTemperature,
                                        kSaturation,
                                        kGamma,
                                        kFlipMode,
                                        kSpecialEffectMode,
                                        kZoom,
                                        kPan,
                                        kTilt,
                                        kFlickMode,
                                        kJpegQual,
                                        kKORABacklight,
                                        kKORABrightness,
                                        kKORAContrast,
                                        kKORADenoise,
                                        kKORASharpness,
                                        kTriggerMode,
                                        kEHDRMode,
                                        kEHDRRatioMin,
                                        kEHDRRatioMax,
                                        kEHDRAtmWeight,
                                        kEHDRAtmMax,
                                        kEHDRMinNumber,
                                        kEHDRMaxNumber};

// KORB's order puts the raw readings right after WhiteBalanceTemperature and leaves TriggerMode
// out.
const OSPIspMember kKORBIspMembers[] = {kExposureTime,
                                        kExposureMinTime,
                                        kExposureMaxTime,
                                        kExposureGain,
                                        kExposureMode,
                                        kWhiteBalanceMode,
                                        kWhiteBalanceTemperature,
                                        kKORBBacklight,
                                        kKORBBrightness,
                                        kKORBContrast,
                                        kSaturation,
                                        kGamma,
                                        kKORBDenoise,
                                        kKORBSharpness,
                                        kFlipMode,
                                        kSpecialEffectMode,
                                        kZoom,
                                        kPan,
                                        kTilt,
                                        kFlickMode,
                                        kJpegQual,
                                        kEHDRMode,
                                        kEHDRRatioMin,
                                        kEHDRRatioMax,
                                        kEHDRAtmWeight,
                                        kEHDRAtmMax,
                                        kEHDRMinNumber,
                                        kEHDRMaxNumber};

// hasYUY2 only changes the name given to code 0x50; any code other than 0x50 and 0x01 renders
// NONE.
const char* PixelFormatText(uint32_t code, bool hasYUY2) {
  if (code == 0x50) return hasYUY2 ? "YUY2" : "UYVY";
  return code == 0x01 ? "MJPG" : "NONE";
}

// Writes one compact JSON object: fixed header strings, "CameraProfile" from bytes 3-11, then the
// UVC members and `ispMembers`, each in array order; the text from GetString is copied into the
// returned string before the buffer goes away.
std::string Render(const OSPProfileRecord& r, bool hasYUY2, std::span<const OSPIspMember> ispMembers) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  const auto text = [&](const char* key, const char* value) {
    writer.Key(key);
    writer.String(value);
  };
  const auto number = [&](const char* key, int64_t value) {
    writer.Key(key);
    writer.Int64(value);
  };
  writer.StartObject();
  text("ProfileName", "OSPProfile");
  text("ProductName", "");
  text("GenerateDate", "");
  text("ControlMode", "ISP");
  text("ProfileVersion", "2");
  writer.Key("CameraProfile");
  writer.StartObject();
  number("Width", U16(r, 3));
  number("Height", U16(r, 5));
  number("Framerate", U8(r, 11));
  text("PixelFormat", PixelFormatText(U8(r, 7), hasYUY2));
  number("Throughput", U16(r, 9));
  writer.EndObject();
  writer.Key("UVCProfiles");
  writer.StartObject();
  for (const UVCMember& member : kUVCMembers) number(member.name, member.value(r));
  writer.EndObject();
  writer.Key("ISPProfiles");
  writer.StartObject();
  for (const OSPIspMember& member : ispMembers) number(member.name, member.value(r));
  writer.EndObject();
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace

int OSPProfile::CheckHeaderVersion(const char* operation) {
  uint8_t version = 0;
  // Made before the read, so that GaveUp reports only give-ups by this header read's requests.
  const ModuleBusLock::GiveUpWatch busTaken;
  camera->GetHeaderVersion(version);  // a failed read leaves 0, which fails below
  if (busTaken.GaveUp()) return -1;   // the header says nothing: the bus's line is the reason
  if (version < kMinimumHeaderVersion) {
    LogErrorAt(operation, "OSP profile only support header v3 or higher.");
    return -1;
  }
  return 0;
}

int OSPProfile::RenderConfig(std::string& json, std::span<const OSPIspMember> ispMembers) {
  // Formats are listed once per object and only for MIPI CSI-2 cameras; USB cameras keep hasYUY2
  // false, so code 0x50 renders as UYVY for them.
  if (!formatsChecked && camera->DeviceInfo().interfaceType == ZK_CAMERA_INTERFACE_TYPE_MIPI_CSI2) {
    // Set before the list is read, so a failed or empty list is not requested again and leaves
    // hasYUY2 false.
    formatsChecked = true;
    std::vector<ZkFormat> formats;
    camera->GetFormatList(formats);
    hasYUY2 = std::any_of(formats.begin(), formats.end(),
                          [](const ZkFormat& format) { return format.format == ZK_IMAGE_FORMAT_YUY2; });
  }
  auto record = std::make_unique<OSPProfileRecord>();
  // On failure `json` is left as it was.
  if (GetOSPProfilePrivate(record) < 0) return -1;
  json = Render(*record, hasYUY2, ispMembers);
  return 0;
}

int OSPProfile::SetOSPProfileFlag(ZK_OSP_PROFILE_FLAG flag) {
  // The header check runs before the interface is chosen, so even MIPI cameras get the version
  // error first.
  if (CheckHeaderVersion("OSPProfile::SetOSPProfileFlag") < 0) return -1;
  if (camera->DeviceInfo().interfaceType == ZK_CAMERA_INTERFACE_TYPE_USB) return SetOSPProfileFlagUVC(flag);
  return SetOSPProfileFlagMIPI();
}

// Only the extension unit writes the flag: the module keeps its record consistent itself.
// The write must not reach the microcontroller once a long operation has put its bootloader there.
int OSPProfile::SetOSPProfileFlagUVC(ZK_OSP_PROFILE_FLAG flag) {
  constexpr const char* kSite = "OSPProfile::SetOSPProfileFlagUVC";
  // Only the flag's low byte is sent, as the query's one-byte payload.
  auto data = static_cast<uint8_t>(flag & 0xFF);
  const auto send = [&] {
    XuControlQuery query{kXuUnit, kSelectorOSPFlag, kXuSetCur, 1, &data};
    // The control is fetched on each send; a camera with no control fails the same way as a
    // refused write.
    const std::shared_ptr<CameraControl> control = camera->Control();
    if (!control || control->SetExtensionUnit(query) < 0) {
      LogErrorAt(kSite, "Set OSP profile flag failed.");
      return -1;
    }
    return 0;
  };
  auto* const uvc = dynamic_cast<ZkZelkorUVCCamera*>(camera);
  // UVC Zelkor cameras run the send through BridgeRequest with the busy text; any other camera
  // type calls send directly.
  const int sent = uvc ? uvc->BridgeRequest(kSite, send,
                                            "Module busy: a module operation is running on the device; the OSP "
                                            "profile flag is not written")
                       : send();
  if (sent < 0) return -1;
  Sleep(kFlagPauseMs);
  return 0;
}

int OSPProfile::SetOSPProfileFlagMIPI() {
  LogErrorAt("OSPProfile::SetOSPProfileFlagMIPI", "MIPI interface is not supported on this platform.");
  return -1;
}

int OSPProfile::ReadRecord(const char* operation, uint8_t device, uint16_t reg, const RecordMessages& messages,
                           std::unique_ptr<OSPProfileRecord>& record) {
  auto read = std::make_unique<OSPProfileRecord>();
  // sizeof read->bytes requests all 80 bytes of the record at once, starting at `reg`.
  if (registerCamera->GenericI2CRead(device, kRegisterWidth, reg, sizeof read->bytes, read->bytes) < 0) {
    LogErrorSpelled(operation, fmt::runtime(messages.readFailure));
    return -1;
  }
  // The 0u seed makes accumulate sum in unsigned int; bytes 78-79 hold the stored sum and are left
  // out.
  const uint32_t computed = std::accumulate(read->bytes, read->bytes + kChecksumOffset, 0u);
  const uint32_t stored = U16(*read, kChecksumOffset);
  // A mismatch still returns 0 with the record, so callers render or return data whose sum did not
  // match.
  if (computed != stored) LogWarnSpelled(operation, fmt::runtime(messages.checksumMismatch), computed, stored);
  record = std::move(read);
  return 0;
}

int OSPProfile::ReadFlag(const char* operation, uint8_t device, uint16_t reg, ZK_OSP_PROFILE_FLAG& flag) {
  uint8_t byte = 0;
  if (registerCamera->GenericI2CRead(device, kRegisterWidth, reg, 1, &byte) < 0) {
    LogErrorAt(operation, "Check Profile Fail!");
    return -1;
  }
  // Any byte value is passed through as the enum.
  flag = static_cast<ZK_OSP_PROFILE_FLAG>(byte);
  return 0;
}

int KORAOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) {
  constexpr const char* kOperation = "KORAOSPProfile::GetOSPProfilePrivate";
  static constexpr RecordMessages kMessages{"[{}][{}] Get profile from EEPROM fail",
                                            "[{}][{}] Profile checksum mismatch, [0x{:04X}] <-> [0x{:04X}]"};
  if (CheckHeaderVersion(kOperation) < 0) return -1;
  // KORA reads its record at a fixed register without consulting the header's content layout.
  return ReadRecord(kOperation, registerCamera->GetBootdataI2CAddress(), kKORARecordRegister, kMessages, record);
}

int KORAOSPProfile::GetOSPProfileConfig(std::string& json) { return RenderConfig(json, kKORAIspMembers); }

int KORAOSPProfile::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) {
  constexpr const char* kOperation = "KORAOSPProfile::GetOSPProfileFlag";
  if (CheckHeaderVersion(kOperation) < 0) return -1;
  if (ReadFlag(kOperation, registerCamera->GetBootdataI2CAddress(), kKORARecordRegister, flag) < 0) return -1;
  // The KORA flag read is followed by the pause; the KORB read is not.
  Sleep(kFlagPauseMs);
  return 0;
}

// The record follows the content the header describes; past the first 64 KiB it lies on the next device address.
int KORBOSPProfile::FindRecord(const char* operation, uint8_t& device, uint16_t& reg) {
  if (CheckHeaderVersion(operation) < 0) return -1;
  auto header = std::make_unique<ZkHeaderV3>();
  if (camera->GetBootdataHeaderV3(header) != 0) {
    LogErrorAt(operation, "Get bootdata header fail");
    return -1;
  }
  // Example: contentOffset 0xFF00 plus contentLen 0x0200 gives 0x10100, past 64 KiB, so the device
  // is base + 1 and reg is 0x0100; 0x8000 plus 0x100 stays on base at 0x8100.
  const uint32_t address = static_cast<uint32_t>(header->contentOffset) + header->contentLen;
  const uint8_t base = registerCamera->GetBootdataI2CAddress();
  device = static_cast<uint8_t>(address >= kNextDeviceFrom ? base + 1 : base);
  reg = static_cast<uint16_t>(address);
  return 0;
}

int KORBOSPProfile::GetOSPProfilePrivate(std::unique_ptr<OSPProfileRecord>& record) {
  constexpr const char* kOperation = "KORBOSPProfile::GetOSPProfilePrivate";
  static constexpr RecordMessages kMessages{"[{}][{}] Get profile check Failed",
                                            "[{}] [{}] profile checksum mismatch, [0x{:04X} <-> 0x{:04X}"};
  uint8_t device = 0;
  uint16_t reg = 0;
  if (FindRecord(kOperation, device, reg) < 0) return -1;
  // Same read and checksum rule as KORA; only the place differs.
  return ReadRecord(kOperation, device, reg, kMessages, record);
}

int KORBOSPProfile::GetOSPProfileConfig(std::string& json) { return RenderConfig(json, kKORBIspMembers); }

int KORBOSPProfile::GetOSPProfileFlag(ZK_OSP_PROFILE_FLAG& flag) {
  constexpr const char* kOperation = "KORBOSPProfile::GetOSPProfileFlag";
  uint8_t device = 0;
  uint16_t reg = 0;
  if (FindRecord(kOperation, device, reg) < 0) return -1;
  // FindRecord also runs the header check; no pause follows this read.
  return ReadFlag(kOperation, device, reg, flag);
}
