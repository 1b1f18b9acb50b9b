// The JSON description of a device world: reading it into the world, with the place of every fault.
#include <winsim/World.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <mfapi.h>

#include "DefaultWorld.h"

namespace winsim {

namespace {

using Json = rapidjson::Value;

// Reads one JSON node; `where` is its place in the document ("cameras[1].usb.port") for error texts.
class Reader {
 public:
  Reader(const Json& node, std::string source, std::string where)
      : node_(node), source_(std::move(source)), where_(std::move(where)) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw WorldError(source_ + ": " + (where_.empty() ? "document" : where_) + ": " + what);
  }

  bool Has(const char* name) const { return node_.IsObject() && node_.HasMember(name); }
  Reader Member(const char* name) const {
    if (!node_.IsObject()) Fail("expected an object");
    if (!node_.HasMember(name)) Fail(std::string("missing \"") + name + "\"");
    return Reader(node_[name], source_, where_.empty() ? name : where_ + "." + name);
  }
  std::vector<Reader> Items() const {
    if (!node_.IsArray()) Fail("expected an array");
    std::vector<Reader> items;
    for (rapidjson::SizeType i = 0; i < node_.Size(); ++i) {
      items.emplace_back(node_[i], source_, where_ + "[" + std::to_string(i) + "]");
    }
    return items;
  }
  void CheckMembers(std::initializer_list<const char*> known) const {
    if (!node_.IsObject()) Fail("expected an object");
    for (const auto& member : node_.GetObject()) {
      const std::string name = member.name.GetString();
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
        Fail("unknown member \"" + name + "\"");
      }
    }
  }

  std::string String() const {
    if (!node_.IsString()) Fail("expected a text");
    return std::string(node_.GetString(), node_.GetStringLength());
  }
  std::wstring WideString() const {
    const std::string text = String();
    return std::wstring(text.begin(), text.end());
  }
  uint64_t Unsigned(uint64_t max) const {
    uint64_t value = 0;
    if (node_.IsUint64()) {
      value = node_.GetUint64();
    } else if (node_.IsString() && ParseHex(String(), value)) {
    } else {
      Fail("expected an unsigned number or \"0x...\" text");
    }
    if (value > max) Fail("value " + std::to_string(value) + " is above " + std::to_string(max));
    return value;
  }
  int64_t Signed(int64_t min, int64_t max) const {
    if (!node_.IsInt64()) Fail("expected an integer");
    const int64_t value = node_.GetInt64();
    if (value < min || value > max) {
      Fail("value " + std::to_string(value) + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    }
    return value;
  }
  double Double() const {
    if (!node_.IsNumber()) Fail("expected a number");
    return node_.GetDouble();
  }
  bool Bool() const {
    if (!node_.IsBool()) Fail("expected true or false");
    return node_.GetBool();
  }

 private:
  static bool ParseHex(const std::string& text, uint64_t& value) {
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str() + 2, &end, 16);
    return *end == '\0';
  }

  const Json& node_;
  std::string source_;
  std::string where_;
};

bool ParseGuid(const std::string& text, GUID& guid) {
  unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
  int consumed = 0;
  const int fields = std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1],
                                 &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &consumed);
  if (fields != 11 || consumed != static_cast<int>(text.size()) || text.size() != 38) return false;
  guid = {d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

// A video subtype: a four-character code ("YUY2") or a GUID text.
GUID ReadSubtype(const Reader& reader) {
  const std::string text = reader.String();
  GUID subtype{};
  if (ParseGuid(text, subtype)) return subtype;
  if (text.size() != 4) reader.Fail("expected a four-character code or a GUID text, got \"" + text + "\"");
  subtype = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};  // FourCC-based subtype
  subtype.Data1 = static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
  return subtype;
}

// An attribute key: the name of one of the attributes a camera reports, or a GUID text.
GUID ReadKey(const Reader& reader) {
  static const std::unordered_map<std::string, GUID> names = {
      {"MF_MT_MAJOR_TYPE", MF_MT_MAJOR_TYPE},
      {"MF_MT_SUBTYPE", MF_MT_SUBTYPE},
      {"MF_MT_FRAME_SIZE", MF_MT_FRAME_SIZE},
      {"MF_MT_FRAME_RATE", MF_MT_FRAME_RATE},
      {"MF_MT_FRAME_RATE_RANGE_MAX", MF_MT_FRAME_RATE_RANGE_MAX},
      {"MF_MT_FRAME_RATE_RANGE_MIN", MF_MT_FRAME_RATE_RANGE_MIN},
      {"MF_MT_PIXEL_ASPECT_RATIO", MF_MT_PIXEL_ASPECT_RATIO},
      {"MF_MT_INTERLACE_MODE", MF_MT_INTERLACE_MODE},
      {"MF_MT_DEFAULT_STRIDE", MF_MT_DEFAULT_STRIDE},
      {"MF_MT_SAMPLE_SIZE", MF_MT_SAMPLE_SIZE},
      {"MF_MT_ALL_SAMPLES_INDEPENDENT", MF_MT_ALL_SAMPLES_INDEPENDENT},
      {"MF_MT_AM_FORMAT_TYPE", MF_MT_AM_FORMAT_TYPE},
  };
  const std::string text = reader.String();
  GUID key{};
  if (ParseGuid(text, key)) return key;
  const auto named = names.find(text);
  if (named == names.end()) reader.Fail("unknown attribute \"" + text + "\"");
  return named->second;
}

// {"key": ..., one of "uint32", "uint64", "double", "guid", "string", "blob", "unknown"}
MediaAttribute ReadAttribute(const Reader& reader) {
  reader.CheckMembers({"key", "uint32", "uint64", "double", "guid", "string", "blob", "unknown"});
  MediaAttribute attribute{ReadKey(reader.Member("key")), UnknownValue{}};
  if (reader.Has("uint32")) {
    attribute.value = static_cast<uint32_t>(reader.Member("uint32").Unsigned(UINT32_MAX));
  } else if (reader.Has("uint64")) {
    attribute.value = reader.Member("uint64").Unsigned(UINT64_MAX);
  } else if (reader.Has("double")) {
    attribute.value = reader.Member("double").Double();
  } else if (reader.Has("guid")) {
    GUID value{};
    if (!ParseGuid(reader.Member("guid").String(), value)) reader.Member("guid").Fail("expected a GUID text");
    attribute.value = value;
  } else if (reader.Has("string")) {
    attribute.value = reader.Member("string").WideString();
  } else if (reader.Has("blob")) {
    Blob blob;
    for (const Reader& byte : reader.Member("blob").Items()) blob.push_back(static_cast<uint8_t>(byte.Unsigned(255)));
    attribute.value = blob;
  } else if (!reader.Has("unknown")) {
    reader.Fail("expected a value member");
  }
  return attribute;
}

// "30/1", "30000/1001".
std::pair<uint32_t, uint32_t> ReadRate(const Reader& reader) {
  const std::string text = reader.String();
  unsigned long long numerator = 0, denominator = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%llu/%llu%n", &numerator, &denominator, &consumed) != 2 ||
      consumed != static_cast<int>(text.size()) || numerator > UINT32_MAX || denominator > UINT32_MAX) {
    reader.Fail("expected a rate \"numerator/denominator\", got \"" + text + "\"");
  }
  return {static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

SimMediaType ReadMediaType(const Reader& reader) {
  reader.CheckMembers({"subtype", "width", "height", "rate", "omit", "extra"});
  const auto [numerator, denominator] = ReadRate(reader.Member("rate"));
  SimMediaType type = VideoMediaType(
      ReadSubtype(reader.Member("subtype")), static_cast<uint32_t>(reader.Member("width").Unsigned(UINT32_MAX)),
      static_cast<uint32_t>(reader.Member("height").Unsigned(UINT32_MAX)), numerator, denominator);
  if (reader.Has("omit")) {
    for (const Reader& name : reader.Member("omit").Items()) {
      const GUID key = ReadKey(name);
      std::erase_if(type.attributes, [&](const MediaAttribute& attribute) { return attribute.key == key; });
    }
  }
  if (reader.Has("extra")) {
    for (const Reader& item : reader.Member("extra").Items()) type.attributes.push_back(ReadAttribute(item));
  }
  return type;
}

UsbPlacement ReadPlacement(const Reader& reader) {
  reader.CheckMembers({"controller", "hubPorts", "port", "speed", "v2Flags"});
  UsbPlacement usb;
  if (reader.Has("controller")) usb.controller = static_cast<int>(reader.Member("controller").Unsigned(9));
  if (reader.Has("hubPorts")) {
    for (const Reader& port : reader.Member("hubPorts").Items())
      usb.hubPorts.push_back(static_cast<int>(port.Unsigned(255)));
  }
  if (reader.Has("port")) usb.port = static_cast<int>(reader.Member("port").Unsigned(255));
  if (reader.Has("speed")) usb.speed = static_cast<uint8_t>(reader.Member("speed").Unsigned(255));
  if (reader.Has("v2Flags")) usb.v2Flags = static_cast<uint32_t>(reader.Member("v2Flags").Unsigned(UINT32_MAX));
  return usb;
}

// {"property": name, "min", "max", "default", optional "step", "caps", "value", "flags", "result"}
SimProperty ReadProperty(const Reader& reader, const std::vector<std::string>& names) {
  reader.CheckMembers({"property", "min", "max", "step", "default", "caps", "value", "flags", "result"});
  const std::string name = reader.Member("property").String();
  const auto named = std::find(names.begin(), names.end(), name);
  if (named == names.end()) reader.Member("property").Fail("unknown property \"" + name + "\"");
  const auto number = [&](const char* member) {
    return static_cast<int32_t>(reader.Member(member).Signed(INT32_MIN, INT32_MAX));
  };
  SimProperty property;
  property.property = static_cast<int32_t>(named - names.begin());
  property.min = number("min");
  property.max = number("max");
  property.defaultValue = number("default");
  if (reader.Has("step")) property.step = number("step");
  if (reader.Has("caps")) property.caps = static_cast<int32_t>(reader.Member("caps").Unsigned(3));
  property.value = reader.Has("value") ? number("value") : property.defaultValue;
  property.flags = reader.Has("flags") ? static_cast<int32_t>(reader.Member("flags").Unsigned(3))
                                       : ((property.caps & 2) != 0 ? 2 : 1);
  if (reader.Has("result")) property.result = static_cast<HRESULT>(reader.Member("result").Unsigned(UINT32_MAX));
  return property;
}

std::vector<SimProperty> ReadProperties(const Reader& reader, const std::vector<std::string>& names) {
  std::vector<SimProperty> properties;
  for (const Reader& item : reader.Items()) properties.push_back(ReadProperty(item, names));
  return properties;
}

// {"selector", optional "result", "answerBytes"}
SimXuFault ReadXuFault(const Reader& reader) {
  reader.CheckMembers({"selector", "result", "answerBytes"});
  SimXuFault fault;
  fault.selector = static_cast<uint8_t>(reader.Member("selector").Unsigned(255));
  if (reader.Has("result")) fault.result = static_cast<HRESULT>(reader.Member("result").Unsigned(UINT32_MAX));
  if (reader.Has("answerBytes")) {
    fault.answerBytes = static_cast<uint32_t>(reader.Member("answerBytes").Unsigned(UINT32_MAX));
  }
  return fault;
}

SimExtensionUnit ReadExtensionUnit(const Reader& reader) {
  reader.CheckMembers({"firmwareVersion", "tunnelSize", "faults"});
  SimExtensionUnit unit;
  if (reader.Has("firmwareVersion")) {
    const std::vector<Reader> parts = reader.Member("firmwareVersion").Items();
    if (parts.size() != unit.firmwareVersion.size()) reader.Member("firmwareVersion").Fail("expected four bytes");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      unit.firmwareVersion[i] = static_cast<uint8_t>(parts[i].Unsigned(255));
    }
  }
  if (reader.Has("tunnelSize")) unit.tunnelSize = static_cast<uint16_t>(reader.Member("tunnelSize").Unsigned(0xFFFF));
  if (reader.Has("faults")) {
    for (const Reader& fault : reader.Member("faults").Items()) unit.faults.push_back(ReadXuFault(fault));
  }
  return unit;
}

SimStreamFaults ReadStreamFaults(const Reader& reader) {
  reader.CheckMembers({"unplugAfter", "unplugRefusesReads", "nativeTypeZeroError", "refuseReadsAfter",
                       "refuseReadsCode", "failReadsAfter", "failReadsStatus", "stallAfter", "endOfStreamAfter",
                       "nullSampleAfter", "convertFailAfter", "lockFailAfter", "zeroLengthAfter", "flushError",
                       "nativeTypeCount"});
  const auto count = [&](const char* member, std::optional<uint32_t>& value) {
    if (reader.Has(member)) value = static_cast<uint32_t>(reader.Member(member).Unsigned(UINT32_MAX));
  };
  const auto code = [&](const char* member, HRESULT& value) {
    if (reader.Has(member)) value = static_cast<HRESULT>(reader.Member(member).Unsigned(UINT32_MAX));
  };
  SimStreamFaults faults;
  count("unplugAfter", faults.unplugAfter);
  if (reader.Has("unplugRefusesReads")) faults.unplugRefusesReads = reader.Member("unplugRefusesReads").Bool();
  code("nativeTypeZeroError", faults.nativeTypeZeroError);
  count("refuseReadsAfter", faults.refuseReadsAfter);
  code("refuseReadsCode", faults.refuseReadsCode);
  count("failReadsAfter", faults.failReadsAfter);
  code("failReadsStatus", faults.failReadsStatus);
  count("stallAfter", faults.stallAfter);
  count("endOfStreamAfter", faults.endOfStreamAfter);
  count("nullSampleAfter", faults.nullSampleAfter);
  count("convertFailAfter", faults.convertFailAfter);
  count("lockFailAfter", faults.lockFailAfter);
  count("zeroLengthAfter", faults.zeroLengthAfter);
  code("flushError", faults.flushError);
  if (reader.Has("nativeTypeCount")) {
    faults.nativeTypeCount = static_cast<uint32_t>(reader.Member("nativeTypeCount").Unsigned(UINT32_MAX));
  }
  return faults;
}

SimCamera ReadCamera(const Reader& reader) {
  reader.CheckMembers({"id", "friendlyName", "symbolicLink", "vid", "pid", "interfaceInstance", "parentInstanceId",
                       "serial", "containerId", "hasContainerId", "deviceInterfaceInstanceId", "locationPath",
                       "locationPathType", "usb", "mediaTypes", "faults", "procAmp", "cameraControl", "extensionUnit"});
  SimCamera camera;
  camera.id = reader.Member("id").String();
  camera.vid = static_cast<uint16_t>(reader.Member("vid").Unsigned(0xFFFF));
  camera.pid = static_cast<uint16_t>(reader.Member("pid").Unsigned(0xFFFF));
  if (reader.Has("friendlyName")) camera.friendlyName = reader.Member("friendlyName").WideString();
  if (reader.Has("symbolicLink")) camera.symbolicLink = reader.Member("symbolicLink").WideString();
  if (reader.Has("interfaceInstance")) camera.interfaceInstance = reader.Member("interfaceInstance").String();
  if (reader.Has("parentInstanceId")) camera.parentInstanceId = reader.Member("parentInstanceId").String();
  if (reader.Has("serial")) camera.serial = reader.Member("serial").String();
  if (reader.Has("containerId")) camera.containerId = reader.Member("containerId").String();
  if (reader.Has("hasContainerId")) camera.hasContainerId = reader.Member("hasContainerId").Bool();
  if (reader.Has("deviceInterfaceInstanceId")) {
    camera.deviceInterfaceInstanceId = reader.Member("deviceInterfaceInstanceId").String();
  }
  if (reader.Has("locationPath")) camera.locationPath = reader.Member("locationPath").WideString();
  if (reader.Has("locationPathType")) {
    camera.locationPathType = static_cast<uint32_t>(reader.Member("locationPathType").Unsigned(UINT32_MAX));
  }
  if (reader.Has("usb")) camera.usb = ReadPlacement(reader.Member("usb"));
  if (reader.Has("mediaTypes")) {
    for (const Reader& type : reader.Member("mediaTypes").Items()) camera.mediaTypes.push_back(ReadMediaType(type));
  }
  if (reader.Has("faults")) camera.faults = ReadStreamFaults(reader.Member("faults"));
  // Names in the order of the platform's property numbers.
  static const std::vector<std::string> procAmpNames = {"Brightness",  "Contrast",     "Hue",
                                                        "Saturation",  "Sharpness",    "Gamma",
                                                        "ColorEnable", "WhiteBalance", "BacklightCompensation",
                                                        "Gain"};
  static const std::vector<std::string> cameraControlNames = {"Pan",      "Tilt", "Roll", "Zoom",
                                                              "Exposure", "Iris", "Focus"};
  if (reader.Has("procAmp")) camera.procAmp = ReadProperties(reader.Member("procAmp"), procAmpNames);
  if (reader.Has("cameraControl")) {
    camera.cameraControl = ReadProperties(reader.Member("cameraControl"), cameraControlNames);
  }
  if (reader.Has("extensionUnit")) camera.extensionUnit = ReadExtensionUnit(reader.Member("extensionUnit"));
  return camera;
}

std::string ParsePlace(const std::string& text, std::size_t offset) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

void World::LoadJson(const std::string& text, const std::string& source) {
  rapidjson::Document document;
  // Iterative parsing keeps deeply nested text off the call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError()) {
    throw WorldError(source + ": " + ParsePlace(text, document.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(document.GetParseError()));
  }
  const Reader root(document, source, "");
  root.CheckMembers({"hostControllers", "cameras"});
  std::vector<int> controllers{0};
  if (root.Has("hostControllers")) {
    controllers.clear();
    for (const Reader& number : root.Member("hostControllers").Items())
      controllers.push_back(static_cast<int>(number.Unsigned(9)));
  }
  std::vector<SimCamera> cameras;
  if (root.Has("cameras")) {
    for (const Reader& camera : root.Member("cameras").Items()) cameras.push_back(ReadCamera(camera));
  }
  std::lock_guard lock(mutex_);
  cameras_ = std::move(cameras);
  hostControllers_ = std::move(controllers);
}

void World::LoadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw WorldError(path + ": cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  LoadJson(text.str(), path);
}

void World::LoadDefault() { LoadJson(kDefaultWorld, "default world"); }

}  // namespace winsim
