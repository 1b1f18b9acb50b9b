// The camera-profile holder: validation against the built-in schema, and the appliers of the image settings and of
// the stream format.
#include "ZkProfileConfig.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include "ZkZelkorCamera.h"
#include "core/Logger.h"

namespace {

// Draft 4; declares members, types and required lists only, so undeclared members pass at every level.
constexpr const char* kProfileSchema = R"({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "type": "object",
  "properties": {
    "CameraProfile": {
      "type": "object",
      "properties": {
        "Framerate": {"type": "integer"}, "Height": {"type": "integer"}, "PixelFormat": {"type": "string"},
        "Width": {"type": "integer"}, "Throughput": {"type": "integer"}
      },
      "required": ["Framerate", "Height", "PixelFormat", "Width"]
    },
    "ControlMode": {"type": "string"}, "GenerateDate": {"type": "string"},
    "ISPProfiles": {
      "type": "object",
      "properties": {
        "ExposureGain": {"type": "integer"}, "ExposureMode": {"type": "integer"}, "ExposureTime": {"type": "integer"},
        "ExposureMinTime": {"type": "integer"}, "ExposureMaxTime": {"type": "integer"},
        "WhiteBalanceMode": {"type": "integer"}, "WhiteBalanceTemperature": {"type": "integer"},
        "BacklightCompensation": {"type": "integer"}, "Brightness": {"type": "integer"},
        "JpegQual": {"type": "integer"},
        "Contrast": {"type": "integer"}, "Denoise": {"type": "integer"}, "SpecialEffectMode": {"type": "integer"},
        "FlipMode": {"type": "integer"}, "FlickMode": {"type": "integer"}, "Gamma": {"type": "integer"},
        "Saturation": {"type": "integer"}, "Sharpness": {"type": "integer"}, "Zoom": {"type": "integer"},
        "Pan": {"type": "integer"}, "Tilt": {"type": "integer"}, "MaxFPS": {"type": "integer"},
        "eHDRMode": {"type": "integer"}, "eHDRExposureMinNumber": {"type": "integer"},
        "eHDRExposureMaxNumber": {"type": "integer"}, "eHDRRatioMin": {"type": "integer"},
        "eHDRRatioMax": {"type": "integer"}
      },
      "required": ["ExposureGain", "ExposureMode", "ExposureTime", "ExposureMinTime", "ExposureMaxTime",
                   "WhiteBalanceMode", "WhiteBalanceTemperature", "BacklightCompensation", "Brightness", "JpegQual",
                   "Contrast", "Denoise", "SpecialEffectMode", "FlipMode", "FlickMode", "Gamma", "Saturation",
                   "Sharpness", "Zoom", "Pan", "Tilt"]
    },
    "ProductName": {"type": "string"}, "ProfileName": {"type": "string"},
    "UVCProfiles": {
      "type": "object",
      "properties": {
        "WhiteBalanceTemperature": {"type": "integer"}, "WhiteBalanceMode": {"type": "integer"},
        "Brightness": {"type": "integer"}, "Contrast": {"type": "integer"}, "ExposureMode": {"type": "integer"},
        "ExposureTime": {"type": "integer"}, "ExposureGain": {"type": "integer"}, "Gamma": {"type": "integer"},
        "Saturation": {"type": "integer"}, "Sharpness": {"type": "integer"}, "Zoom": {"type": "integer"},
        "Pan": {"type": "integer"}, "Tilt": {"type": "integer"}, "BacklightCompensation": {"type": "integer"}
      },
      "required": ["WhiteBalanceTemperature", "WhiteBalanceMode", "Brightness", "Contrast", "ExposureMode",
                   "ExposureTime", "ExposureGain", "Gamma", "Saturation", "Sharpness", "Zoom", "Pan", "Tilt",
                   "BacklightCompensation"]
    },
    "ProfileVersion": {"type": "string"}, "SerialNumber": {"type": "string"}, "UID": {"type": "string"}
  },
  "required": ["CameraProfile", "ControlMode", "GenerateDate", "ISPProfiles", "ProductName", "ProfileName",
               "UVCProfiles", "ProfileVersion"]
})";

// The sentinel GetISPPropertyByName returns for a name outside its table. That table's indices run
// from 0 to 28, so the sentinel never equals a found property.
constexpr int kUnknownISPProperty = 30;
// The sentinel of GetUVCPropertyByName. Its table's codes stop at 14, so 17 is never a found
// property.
constexpr int kUnknownUVCProperty = 17;
// The largest rate ApplyMaxFPS sends, being the largest value its uint8_t argument can hold.
constexpr int kMaxFPSLimit = 255;
// Far above any real profile; deeper documents would take the validator's recursion off the end of the stack.
constexpr int kMaxNesting = 64;

// Renders a JSON pointer in URI-fragment form for the validation log, so a failure at the width
// reads as "#/CameraProfile/Width".
std::string UriFragment(const rapidjson::Pointer& pointer) {
  rapidjson::StringBuffer buffer;
  pointer.StringifyUriFragment(buffer);
  return buffer.GetString();
}

// The member's value when it holds a 32-bit integer; otherwise an error line naming it and none. (The document
// reader asserts on a read of another type.)
std::optional<int> IntValue(const rapidjson::Value& value, const char* name) {
  // The schema only asks for "integer", which also admits numbers beyond 32 bits. Such a member,
  // e.g. "Width": 5000000000, fails IsInt here and is skipped instead of being read.
  if (value.IsInt()) return value.GetInt();
  LogError("Profile member {} is not a 32-bit integer, skipping", name);
  return std::nullopt;
}

// The automatic flag of UVC property `property`: another member's value, 0 when that member is missing.
std::optional<int> UVCAutoFlag(const rapidjson::Value& profiles, int property) {
  // Only the white-balance and exposure properties have a flag, read from "WhiteBalanceMode" and
  // "ExposureMode"; every other property gets 0. A flag member that exists but is not a 32-bit
  // integer yields none, and the caller then skips the property.
  const char* source = property == ZK_UVC_IMAGE_PROPERTIES_WHITE_BALANCE ? "WhiteBalanceMode"
                       : property == ZK_UVC_IMAGE_PROPERTIES_EXPOSURE    ? "ExposureMode"
                                                                         : nullptr;
  if (source == nullptr) return 0;
  const auto member = profiles.FindMember(source);
  return member == profiles.MemberEnd() ? 0 : IntValue(member->value, source);
}

// The nesting depth of the arrays and objects in `root`, walked without recursion and no further than `limit` + 1.
int NestingDepth(const rapidjson::Value& root, int limit) {
  // Each entry pairs a value with its level, the root being level 1, so this walk itself stays off
  // the call stack. Scalars add no level, so {"a":[1]} measures 2. The loop stops as soon as a
  // level passes `limit`, so the result is at most `limit` + 1 and a deep document is not walked
  // to its bottom.
  std::vector<std::pair<const rapidjson::Value*, int>> pending{{&root, 1}};
  int deepest = 0;
  while (!pending.empty() && deepest <= limit) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->IsArray() && !value->IsObject()) continue;
    deepest = std::max(deepest, depth);
    if (value->IsArray()) {
      for (const rapidjson::Value& element : value->GetArray()) pending.emplace_back(&element, depth + 1);
    } else {
      for (const auto& member : value->GetObject()) pending.emplace_back(&member.value, depth + 1);
    }
  }
  return deepest;
}

// The eHDR codes are taken as one inclusive range from EHDR_MODE to EHDR_ATM_MAX, so any code
// between them counts as eHDR.
bool IsEHDRProperty(int property) {
  return property >= ZK_ISP_IMAGE_PROPERTIES_EHDR_MODE && property <= ZK_ISP_IMAGE_PROPERTIES_EHDR_ATM_MAX;
}

}  // namespace

// A name's position in this list is its property code: ApplyISPProfiles casts it straight to
// ZK_ISP_IMAGE_PROPERTIES, so inserting or reordering names changes the code sent for every later
// name. The search is linear and case-sensitive; "MaxFPS" is not listed and returns the sentinel.
int GetISPPropertyByName(std::string name) {
  static constexpr std::string_view kNames[] = {"Brightness",
                                                "Contrast",
                                                "Saturation",
                                                "WhiteBalanceMode",
                                                "WhiteBalanceTemperature",
                                                "ExposureMode",
                                                "ExposureTime",
                                                "ExposureMinTime",
                                                "ExposureMaxTime",
                                                "ExposureGain",
                                                "Gamma",
                                                "Sharpness",
                                                "BacklightCompensation",
                                                "SpecialEffectMode",
                                                "Denoise",
                                                "FlipMode",
                                                "Pan",
                                                "Tilt",
                                                "Zoom",
                                                "FlickMode",
                                                "JpegQual",
                                                "TriggerMode",
                                                "eHDRMode",
                                                "eHDRExposureMinNumber",
                                                "eHDRExposureMaxNumber",
                                                "eHDRRatioMin",
                                                "eHDRRatioMax",
                                                "eHDRAtmWeight",
                                                "eHDRAtmMax"};
  for (int i = 0; i < static_cast<int>(std::size(kNames)); ++i) {
    if (kNames[i] == name) return i;
  }
  return kUnknownISPProperty;
}

// Each name carries an explicit code, so order here is free and gaps such as 6 and 12 are simply
// unmapped. The two mode names are absent because ApplyUVCProfiles reads them only as automatic
// flags.
int GetUVCPropertyByName(std::string name) {
  static constexpr std::pair<std::string_view, int> kNames[] = {{"Brightness", 0},
                                                                {"Contrast", 1},
                                                                {"Hue", 2},
                                                                {"Saturation", 3},
                                                                {"Sharpness", 4},
                                                                {"Gamma", 5},
                                                                {"WhiteBalanceTemperature", 7},
                                                                {"BacklightCompensation", 8},
                                                                {"ExposureGain", 9},
                                                                {"Pan", 10},
                                                                {"Tilt", 11},
                                                                {"Zoom", 13},
                                                                {"ExposureTime", 14}};
  for (const auto& [known, property] : kNames) {
    if (known == name) return property;
  }
  return kUnknownUVCProperty;
}

// The returned name is compared exactly, case included, with the profile's "PixelFormat" in
// ActivateProfileStreaming, so "BGRx" must be spelled so in a profile. Any unlisted code falls to
// "UYVY", so a profile asking for "UYVY" can match such a format as well.
const char* GetPixelFormatName(ZK_IMAGE_FORMAT format) {
  switch (format) {
    case ZK_IMAGE_FORMAT_YUY2: return "YUY2";
    case ZK_IMAGE_FORMAT_NV12: return "NV12";
    case ZK_IMAGE_FORMAT_MJPG: return "MJPG";
    case ZK_IMAGE_FORMAT_BGRA: return "BGRA";
    case ZK_IMAGE_FORMAT_BGRX: return "BGRx";
    case ZK_IMAGE_FORMAT_BGR: return "BGR";
    case ZK_IMAGE_FORMAT_RGB16: return "RGB16";
    case ZK_IMAGE_FORMAT_RGB: return "RGB";
    default: return "UYVY";
  }
}

ZkProfileConfig::ZkProfileConfig(ZkZelkorCamera* camera) : camera(camera) {}

ZkProfileConfig::~ZkProfileConfig() = default;

// Builds the validator afresh on each call, parses the text with its explicit length, then checks
// depth and schema. Returns 0 after replacing the kept profile and -1 on any failure, in which
// case the previously kept profile stays in force.
int ZkProfileConfig::LoadProfileConfig(std::string profileText) {
  rapidjson::Document schemaDocument;
  // The schema is the built-in constant, so this fails only if that text itself is edited into
  // invalid JSON.
  if (schemaDocument.Parse(kProfileSchema).HasParseError()) {
    LogError("Schema parsing failed: {}", static_cast<int>(schemaDocument.GetParseError()));
    return -1;
  }
  const rapidjson::SchemaDocument schema(schemaDocument);
  rapidjson::SchemaValidator validator(schema);
  auto candidate = std::make_unique<rapidjson::Document>();
  // Iterative: nesting costs no call stack. A syntax error leaves null, which fails the validation below.
  candidate->Parse<rapidjson::kParseIterativeFlag>(profileText.c_str(), profileText.size());
  // The depth check must come before Accept, which walks the document recursively. A failed parse
  // leaves a null root of depth 0, which passes here.
  if (NestingDepth(*candidate, kMaxNesting) > kMaxNesting) {
    LogError("Profile nested deeper than {} levels", kMaxNesting);
    return -1;
  }
  if (candidate->Accept(validator)) {
    // `lock` is declared after `replaced`, so it is destroyed first; that order keeps the old
    // document's release outside the lock, and swapping these two declarations would move it
    // inside.
    std::shared_ptr<const rapidjson::Document> replaced = std::move(candidate);
    std::lock_guard lock(documentMutex);
    document.swap(replaced);  // the previous profile is freed by its last user, outside the lock
    return 0;
  }
  // Computed once because it is logged on two lines.
  const std::string documentPointer = UriFragment(validator.GetInvalidDocumentPointer());
  LogError("Validation of schema failed, here is why: ");
  LogError("Invalid schema: {}", UriFragment(validator.GetInvalidSchemaPointer()));
  LogError("Invalid keyword: {}", validator.GetInvalidSchemaKeyword());
  LogError("Invalid document: {}", documentPointer);
  LogError("Error at: {}", documentPointer);
  return -1;
}

// Copies the pointer under the lock, so the caller's reference keeps that document alive even if a
// load swaps in another right after.
std::shared_ptr<const rapidjson::Document> ZkProfileConfig::KeptProfile() const {
  std::lock_guard lock(documentMutex);
  return document;
}

// Returns -1 only when no profile is kept or a member is missing. Skipped properties, or a control
// mode naming neither interface, still return 0.
int ZkProfileConfig::ActivateProfileImageProcessing() {
  const std::shared_ptr<const rapidjson::Document> kept = KeptProfile();
  if (!kept) {
    LogError("Document holder is not initialized");
    return -1;
  }
  const auto mode = kept->FindMember("ControlMode");
  const auto uvc = kept->FindMember("UVCProfiles");
  const auto isp = kept->FindMember("ISPProfiles");
  // A kept document passed the schema, which requires all three members, so under the current
  // schema this branch is not taken.
  if (mode == kept->MemberEnd() || uvc == kept->MemberEnd() || isp == kept->MemberEnd()) {
    LogError("Control mode, UVC profiles or ISP profiles is not found");
    return -1;
  }
  const std::string_view controlMode(mode->value.GetString(), mode->value.GetStringLength());
  LogTrace("contorlMode: {}", controlMode);
  // The mode is matched by substring, with "UVC" tested first: "UVC+ISP" applies only the UVC set,
  // and a mode containing neither applies nothing.
  if (controlMode.find("UVC") != std::string_view::npos) {
    ApplyUVCProfiles(uvc->value);
  } else if (controlMode.find("ISP") != std::string_view::npos) {
    ApplyISPProfiles(isp->value);
  }
  return 0;
}

// The flag is looked up again for every member, so the mode members' position in the document does
// not matter.
void ZkProfileConfig::ApplyUVCProfiles(const rapidjson::Value& profiles) {
  for (auto member = profiles.MemberBegin(); member != profiles.MemberEnd(); ++member) {
    const std::string name = member->name.GetString();
    // The mode members are not properties themselves; UVCAutoFlag reads them as the flags of white
    // balance and exposure.
    if (name == "WhiteBalanceMode" || name == "ExposureMode") continue;
    const int property = GetUVCPropertyByName(name);
    if (property == kUnknownUVCProperty) {
      LogError("UVC profile name is not found {}", name);
      continue;
    }
    const std::optional<int> value = IntValue(member->value, name.c_str());
    const std::optional<int> flag = UVCAutoFlag(profiles, property);
    // A member is sent only when both its value and its flag are 32-bit integers.
    if (!value || !flag) continue;
    camera->SetUVCImageProcessing(static_cast<ZK_UVC_IMAGE_PROPERTIES>(property), *value, *flag);
    LogTrace("uvc_profile name: {}, value: {}", name, *value);
  }
}

// Values are passed to the camera as read, with no range check except for MaxFPS.
void ZkProfileConfig::ApplyISPProfiles(const rapidjson::Value& profiles) {
  for (auto member = profiles.MemberBegin(); member != profiles.MemberEnd(); ++member) {
    const std::string name = member->name.GetString();
    const int property = GetISPPropertyByName(name);
    // "MaxFPS" has no property code, so it is let through here by name and routed to ApplyMaxFPS
    // below.
    if (name != "MaxFPS" && property == kUnknownISPProperty) {
      LogError("ISP profile name is not found {}", name);
      continue;
    }
    const std::optional<int> value = IntValue(member->value, name.c_str());
    if (!value) continue;
    if (name == "MaxFPS") {
      ApplyMaxFPS(*value);
    } else if (IsEHDRProperty(property) && !camera->IseHDRSupported()) {
      LogTrace("Skipping EHDR profile {}: EHDR not supported on this device", name);
    } else {
      camera->SetISPImageProcessing(static_cast<ZK_ISP_IMAGE_PROPERTIES>(property), *value);
      LogTrace("isp_profile name: {}, value: {}", name, *value);
    }
  }
}

// Values 1 to 255 are sent, e.g. 60 as 60. A value of 300 is logged as out of range, and 0 and
// negatives are dropped without a line.
void ZkProfileConfig::ApplyMaxFPS(int fps) {
  if (fps > kMaxFPSLimit) {
    LogError("MaxFPS value {} is out of valid range (1-255), skipping", fps);
  } else if (fps > 0) {
    camera->SetMaxFPS(static_cast<uint8_t>(fps));
    LogTrace("Setting MaxFPS to: {}", fps);
  }
}

// Selects the first format in the camera's list whose width, height and name all equal the
// profile's. The list is fetched before the profile is read, so a list failure returns -1 first.
// E.g. a 1920 by 1080 "MJPG" profile picks the first listed format with those numbers and an MJPG
// code.
int ZkProfileConfig::ActivateProfileStreaming() {
  const std::shared_ptr<const rapidjson::Document> kept = KeptProfile();
  if (!kept) {
    LogError("Document holder is not initialized");
    return -1;
  }
  std::vector<ZkFormat> formats;
  if (camera->GetFormatList(formats) < 0) {
    LogError("Get format list failed");
    return -1;
  }
  const auto profile = kept->FindMember("CameraProfile");
  if (profile == kept->MemberEnd()) {
    LogError("Camera profile is not found");
    return -1;
  }
  // The schema requires PixelFormat as a string, so the lookup and GetString go unchecked. Height
  // and Width still go through IntValue, since "integer" admits values past 32 bits.
  const std::string pixelFormat = profile->value["PixelFormat"].GetString();
  const std::optional<int> height = IntValue(profile->value["Height"], "Height");
  const std::optional<int> width = IntValue(profile->value["Width"], "Width");
  if (!height || !width) return -1;
  LogTrace("osp profile width: {}, height: {}, format: {}", *width, *height, pixelFormat);
  for (const ZkFormat& format : formats) {
    const char* name = GetPixelFormatName(format.format);
    LogTrace("format width: {}, height: {}, format: {}", format.width, format.height, name);
    if (format.width == *width && format.height == *height && pixelFormat == name) {
      camera->SetFormat(format);
      return 0;
    }
  }
  LogError("Format is not found");
  return -1;
}
