// A UVC camera's part of a world file: identity, USB placement, media types, property tables and faults.
#include "UvcCameraFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <mfapi.h>
#include <mferror.h>
#include <mfreadwrite.h>
#include <winsim/FaultPlan.h>
#include <winsim/PropertyCall.h>
#include <winsim/StreamCall.h>

#include "ExtensionUnitFile.h"
#include "UsbFaultsFile.h"

namespace winsim {

namespace {

// A video subtype: a four-character code ("YUY2") or a GUID text.
GUID ReadSubtype(const WorldFileReader& reader) {
  const std::string text = reader.String();
  GUID subtype{};
  // A GUID text is tried first; anything else must be exactly four characters.
  if (ParseGuid(text, subtype)) return subtype;
  if (text.size() != 4) reader.Fail("expected a four-character code or a GUID text, got \"" + text + "\"");
  subtype = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};  // FourCC-based subtype
  // The first character goes in the lowest byte: "YUY2" gives 0x59 | 0x55 << 8 | 0x59 << 16 | 0x32
  // << 24 = 0x32595559.
  subtype.Data1 = static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
                  static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
  return subtype;
}

// An attribute key: the name of one of the attributes a camera reports, or a GUID text.
GUID ReadKey(const WorldFileReader& reader) {
  // This map is built once per process and names only the attributes VideoMediaType reports; any
  // other key needs its GUID text.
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
MediaAttribute ReadAttribute(const WorldFileReader& reader) {
  reader.CheckMembers({"key", "uint32", "uint64", "double", "guid", "string", "blob", "unknown"});
  // The value starts as unknown, which is what stays when only "unknown" is given.
  MediaAttribute attribute{ReadKey(reader.Member("key")), UnknownValue{}};
  // The first value member present in this order wins: with both "uint32" and "double" given, the
  // double is ignored.
  if (reader.Has("uint32")) {
    attribute.value = static_cast<uint32_t>(reader.Member("uint32").Unsigned(UINT32_MAX));
  } else if (reader.Has("uint64")) {
    attribute.value = reader.Member("uint64").Unsigned(UINT64_MAX);
  } else if (reader.Has("double")) {
    attribute.value = reader.Member("double").Double();
  } else if (reader.Has("guid")) {
    attribute.value = reader.Member("guid").Guid();
  } else if (reader.Has("string")) {
    attribute.value = reader.Member("string").WideString();
  } else if (reader.Has("blob")) {
    Blob blob;
    for (const WorldFileReader& byte : reader.Member("blob").Items())
      blob.push_back(static_cast<uint8_t>(byte.Unsigned(255)));
    attribute.value = blob;
  } else if (!reader.Has("unknown")) {
    // A key with no value member is reported through Fail.
    reader.Fail("expected a value member");
  }
  return attribute;
}

// "30/1", "30000/1001".
std::pair<uint32_t, uint32_t> ReadRate(const WorldFileReader& reader) {
  // A rate is text, not a number pair: "30000/1001" gives numerator 30000 and denominator 1001 and
  // consumes all 10 characters.
  const std::string text = reader.String();
  unsigned long long numerator = 0, denominator = 0;
  int consumed = 0;
  // %n stores how many characters the two numbers took, so trailing text fails: "30/1x" scans both
  // numbers but consumes only 4 of 5 characters. Each part must also fit 32 bits.
  if (std::sscanf(text.c_str(), "%llu/%llu%n", &numerator, &denominator, &consumed) != 2 ||
      consumed != static_cast<int>(text.size()) || numerator > UINT32_MAX || denominator > UINT32_MAX) {
    reader.Fail("expected a rate \"numerator/denominator\", got \"" + text + "\"");
  }
  return {static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

// Builds the defaults from subtype, size and rate, then edits them with omit and extra.
SimMediaType ReadMediaType(const WorldFileReader& reader) {
  reader.CheckMembers({"subtype", "width", "height", "rate", "omit", "extra"});
  // The one rate fills the frame rate and both ends of its range.
  const auto [numerator, denominator] = ReadRate(reader.Member("rate"));
  SimMediaType type = VideoMediaType(
      ReadSubtype(reader.Member("subtype")), static_cast<uint32_t>(reader.Member("width").Unsigned(UINT32_MAX)),
      static_cast<uint32_t>(reader.Member("height").Unsigned(UINT32_MAX)), numerator, denominator);
  // Each omitted key removes every attribute with that key from the defaults VideoMediaType built.
  if (reader.Has("omit")) {
    for (const WorldFileReader& name : reader.Member("omit").Items()) {
      // Keys in omit may be names or GUID texts, like any attribute key.
      const GUID key = ReadKey(name);
      std::erase_if(type.attributes, [&](const MediaAttribute& attribute) { return attribute.key == key; });
    }
  }
  // Extras are appended after omission, so an omitted key can come back with a new value, while an
  // extra whose key is still present sits beside it.
  if (reader.Has("extra")) {
    for (const WorldFileReader& item : reader.Member("extra").Items()) type.attributes.push_back(ReadAttribute(item));
  }
  return type;
}

// {"property": name, "min", "max", "default", optional "step", "caps", "value", "flags", "result"}; a non-zero result
// becomes a rule of `faults` that answers every call of the property of `set` with it.
SimProperty ReadProperty(const WorldFileReader& reader, const std::vector<std::string>& names, PropertyCall::Set set,
                         std::vector<FaultRule<PropertyCall>>& faults) {
  reader.CheckMembers({"property", "min", "max", "step", "default", "caps", "value", "flags", "result"});
  const std::string name = reader.Member("property").String();
  // The name's index in the list becomes the property number; in procAmpNames, for example,
  // "WhiteBalance" is index 7.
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
  // An absent step or caps keeps SimProperty's own initial value.
  if (reader.Has("step")) property.step = number("step");
  if (reader.Has("caps")) property.caps = static_cast<int32_t>(reader.Member("caps").Unsigned(3));
  property.value = reader.Has("value") ? number("value") : property.defaultValue;
  // Without flags the property starts manual when its caps include the manual bit, otherwise
  // automatic: caps 3 gives 2, and caps 1 or 0 gives 1. Without value it starts at its default.
  property.flags = reader.Has("flags") ? static_cast<int32_t>(reader.Member("flags").Unsigned(3))
                                       : ((property.caps & 2) != 0 ? 2 : 1);
  // The result is read as unsigned so a failing HRESULT can be written as its 32-bit pattern, then
  // reinterpreted as signed; 0 means no fault.
  const auto result = reader.Has("result") ? static_cast<int32_t>(reader.Member("result").Unsigned(UINT32_MAX)) : 0;
  if (result != 0) {
    // The rule is keyed by the table's set and the property's number.
    faults.push_back({PropertyCall::Of(set, static_cast<uint32_t>(property.property)), FaultSchedule::Always(),
                      Fault::Result(result)});
  }
  return property;
}

std::vector<SimProperty> ReadProperties(const WorldFileReader& reader, const std::vector<std::string>& names,
                                        PropertyCall::Set set, std::vector<FaultRule<PropertyCall>>& faults) {
  std::vector<SimProperty> properties;
  // Every entry's fault rules go into the one shared `faults` vector.
  for (const WorldFileReader& item : reader.Items()) properties.push_back(ReadProperty(item, names, set, faults));
  return properties;
}

// The old stream-fault names: each becomes the rule it means, in the order that gives a read the fault the names gave
// it first. "nativeTypeCount" describes the camera's list of types.
std::vector<FaultRule<StreamCall>> ReadStreamFaults(const WorldFileReader& reader, uint32_t& nativeTypeCount) {
  reader.CheckMembers({"unplugAfter", "unplugRefusesReads", "nativeTypeZeroError", "refuseReadsAfter",
                       "refuseReadsCode", "failReadsAfter", "failReadsStatus", "stallAfter", "endOfStreamAfter",
                       "nullSampleAfter", "streamTickAfter", "convertFailAfter", "lockFailAfter", "zeroLengthAfter",
                       "flushError", "nativeTypeCount"});
  // Counts and codes alike are read as unsigned 32-bit numbers.
  const auto number = [&](const char* member) {
    return static_cast<uint32_t>(reader.Member(member).Unsigned(UINT32_MAX));
  };
  // Reads the member as an HRESULT bit pattern, or gives `otherwise` when the member is absent.
  const auto code = [&](const char* member, HRESULT otherwise) {
    return reader.Has(member) ? static_cast<HRESULT>(number(member)) : otherwise;
  };
  using Kind = StreamCall::Kind;
  std::vector<FaultRule<StreamCall>> rules;
  // Adds a rule only when the member is present, keyed by its count; the order of these calls is
  // the order of the rules.
  const auto after = [&](const char* member, Kind kind, Fault fault) {
    if (reader.Has(member)) rules.push_back({StreamCall::From(kind, number(member)), FaultSchedule::Always(), fault});
  };
  after("unplugAfter", Kind::kPresence, Fault::Unplug());
  // A rule is added only when the member is present and true; false adds nothing.
  if (reader.Has("unplugRefusesReads") && reader.Member("unplugRefusesReads").Bool()) {
    rules.push_back({StreamCall::ReadsOfAGoneCamera(), FaultSchedule::Always(),
                     Fault::Result(MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED)});
  }
  // Only a failing code adds a rule; an absent member or a success code such as 0 adds none.
  if (FAILED(code("nativeTypeZeroError", S_OK))) {
    rules.push_back({StreamCall::At(Kind::kNativeType, 0), FaultSchedule::Always(),
                     Fault::Result(code("nativeTypeZeroError", S_OK))});
  }
  // The code member only sets the fault's result: refuseReadsCode without refuseReadsAfter adds
  // nothing, and an absent code gives E_ACCESSDENIED.
  after("refuseReadsAfter", Kind::kReadSample, Fault::Result(code("refuseReadsCode", E_ACCESSDENIED)));
  after("failReadsAfter", Kind::kRead, Fault::Result(code("failReadsStatus", MF_E_HW_MFT_FAILED_START_STREAMING)));
  after("stallAfter", Kind::kFrame, Fault::Timeout());
  after("endOfStreamAfter", Kind::kRead, Fault::NoSample(MF_SOURCE_READERF_ENDOFSTREAM));
  after("streamTickAfter", Kind::kRead, Fault::NoSample(MF_SOURCE_READERF_STREAMTICK));
  // Three names become no-sample faults on reads, differing only in the flag passed: end of
  // stream, stream tick, or none.
  after("nullSampleAfter", Kind::kRead, Fault::NoSample(0));
  after("convertFailAfter", Kind::kConvert, Fault::Result(E_OUTOFMEMORY));
  after("lockFailAfter", Kind::kLock, Fault::Result(E_FAIL));
  after("zeroLengthAfter", Kind::kBuffer, Fault::ShortAnswer(0));
  // The same rule as nativeTypeZeroError applies: a success code adds no flush rule.
  if (FAILED(code("flushError", S_OK))) {
    rules.push_back({StreamCall::From(Kind::kFlush), FaultSchedule::Always(), Fault::Result(code("flushError", S_OK))});
  }
  // This is not a fault. The count is written straight into the caller's variable, which stays as
  // it was when the member is absent.
  if (reader.Has("nativeTypeCount")) nativeTypeCount = number("nativeTypeCount");
  return rules;
}

}  // namespace

UsbPlacement ReadPlacement(const WorldFileReader& reader) {
  reader.CheckMembers({"controller", "hubPorts", "port", "speed", "v2Flags"});
  // Members left out keep UsbPlacement's initial values.
  UsbPlacement usb;
  if (reader.Has("controller")) usb.controller = static_cast<int>(reader.Member("controller").Unsigned(9));
  if (reader.Has("hubPorts")) {
    const std::vector<WorldFileReader> ports = reader.Member("hubPorts").Items();
    // The chain's depth is checked against the same kMaxExternalHubs limit the camera itself
    // enforces, before any port is read.
    if (ports.size() > kMaxExternalHubs) reader.Member("hubPorts").Fail(HubChainTooDeep(ports.size()));
    for (const WorldFileReader& port : ports) usb.hubPorts.push_back(static_cast<int>(port.Unsigned(255)));
  }
  if (reader.Has("port")) usb.port = static_cast<int>(reader.Member("port").Unsigned(255));
  if (reader.Has("speed")) usb.speed = static_cast<uint8_t>(reader.Member("speed").Unsigned(255));
  if (reader.Has("v2Flags")) usb.v2Flags = static_cast<uint32_t>(reader.Member("v2Flags").Unsigned(UINT32_MAX));
  return usb;
}

// "becomes", "delayMs", "never", "companionPort".
SimProgramMode ReadProgramMode(const WorldFileReader& reader) {
  reader.CheckMembers({"becomes", "delayMs", "never", "companionPort"});
  // Every member is optional; an absent one keeps SimProgramMode's initial value.
  SimProgramMode mode;
  if (reader.Has("becomes")) mode.becomes = reader.Member("becomes").String();
  if (reader.Has("delayMs")) mode.delayMs = static_cast<uint32_t>(reader.Member("delayMs").Unsigned(UINT32_MAX));
  if (reader.Has("never")) mode.never = reader.Member("never").Bool();
  if (reader.Has("companionPort")) {
    mode.companionPort = static_cast<int>(reader.Member("companionPort").Unsigned(255));
  }
  return mode;
}

SimCamera ReadUvcCamera(const WorldFileReader& reader) {
  reader.CheckMembers({"kind",
                       "id",
                       "friendlyName",
                       "symbolicLink",
                       "vid",
                       "pid",
                       "interfaceInstance",
                       "parentInstanceId",
                       "serial",
                       "containerId",
                       "hasContainerId",
                       "deviceInterfaceInstanceId",
                       "locationPath",
                       "locationPathType",
                       "usb",
                       "mediaTypes",
                       "faults",
                       "procAmp",
                       "cameraControl",
                       "extensionUnit",
                       "usbFaults",
                       "programMode"});
  SimCamera camera;
  // id, vid and pid are read without a Has check, unlike every other member.
  camera.id = reader.Member("id").String();
  camera.vid = static_cast<uint16_t>(reader.Member("vid").Unsigned(0xFFFF));
  camera.pid = static_cast<uint16_t>(reader.Member("pid").Unsigned(0xFFFF));
  // friendlyName, symbolicLink, serial and locationPath are read as wide strings; the ids and
  // instance strings are narrow.
  if (reader.Has("friendlyName")) camera.friendlyName = reader.Member("friendlyName").WideString();
  if (reader.Has("symbolicLink")) camera.symbolicLink = reader.Member("symbolicLink").WideString();
  if (reader.Has("interfaceInstance")) camera.interfaceInstance = reader.Member("interfaceInstance").String();
  if (reader.Has("parentInstanceId")) camera.parentInstanceId = reader.Member("parentInstanceId").String();
  if (reader.Has("serial")) camera.serial = reader.Member("serial").WideString();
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
    // Media types keep the file's order.
    for (const WorldFileReader& type : reader.Member("mediaTypes").Items())
      camera.mediaTypes.push_back(ReadMediaType(type));
  }
  if (reader.Has("faults")) {
    // The legacy fault members may also set nativeTypeCount directly on the camera; the stream
    // plan exists only when they yield at least one rule.
    std::vector<FaultRule<StreamCall>> rules = ReadStreamFaults(reader.Member("faults"), camera.nativeTypeCount);
    if (!rules.empty()) camera.streamFaults = std::make_shared<FaultPlan<StreamCall>>(std::move(rules));
  }
  // Names in the order of the platform's property numbers.
  static const std::vector<std::string> procAmpNames = {"Brightness",  "Contrast",     "Hue",
                                                        "Saturation",  "Sharpness",    "Gamma",
                                                        "ColorEnable", "WhiteBalance", "BacklightCompensation",
                                                        "Gain"};
  // The same ordering holds here: "Zoom" is index 3 and "Focus" index 6.
  static const std::vector<std::string> cameraControlNames = {"Pan",      "Tilt", "Roll", "Zoom",
                                                              "Exposure", "Iris", "Focus"};
  // Rules from both property tables and the extension unit collect here, in reading order, into
  // one plan for the camera.
  std::vector<FaultRule<PropertyCall>> propertyFaults;
  if (reader.Has("procAmp")) {
    camera.procAmp =
        ReadProperties(reader.Member("procAmp"), procAmpNames, PropertyCall::Set::kProcAmp, propertyFaults);
  }
  if (reader.Has("cameraControl")) {
    camera.cameraControl = ReadProperties(reader.Member("cameraControl"), cameraControlNames,
                                          PropertyCall::Set::kCameraControl, propertyFaults);
  }
  if (reader.Has("extensionUnit")) {
    camera.extensionUnit = ReadExtensionUnit(reader.Member("extensionUnit"), propertyFaults);
  }
  // No rules means no plan, so PropertyFault then finds none.
  if (!propertyFaults.empty()) {
    camera.propertyFaults = std::make_shared<FaultPlan<PropertyCall>>(std::move(propertyFaults));
  }
  // USB faults and program mode come from their own readers; when absent, they keep the camera's
  // initial values.
  if (reader.Has("usbFaults")) camera.usbFaults = ReadUsbFaults(reader.Member("usbFaults"));
  if (reader.Has("programMode")) camera.programMode = ReadProgramMode(reader.Member("programMode"));
  return camera;
}

}  // namespace winsim
