// The JSON world description: what it builds, and the place it names for each fault.
#include <array>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <winsim/BootHeader.h>
#include <winsim/FaultPlan.h>
#include <winsim/ModuleBridge.h>
#include <winsim/ModuleFlash.h>
#include <winsim/PropertyCall.h>
#include <winsim/UsbRequest.h>
#include <winsim/World.h>

namespace {

using winsim::World;
using winsim::WorldError;

// The error text of a load; empty when it succeeded.
std::string ErrorOf(const std::function<void()>& load) {
  // Only WorldError is caught, so any other exception escapes and fails the test, and a load that
  // throws nothing yields the empty string.
  try {
    load();
  } catch (const WorldError& error) {
    return error.what();
  }
  return "";
}

// Loads the text under the name "w.json", which is why every expected message in the fault cases
// starts with "w.json: ".
std::string ErrorOf(const std::string& text) {
  return ErrorOf([&] { World::Get().LoadJson(text, "w.json"); });
}

// Every test shares the World singleton, so the fixture clears it after each one; without this a
// camera from one test would still be found by the next.
class WorldFile : public testing::Test {
 protected:
  void TearDown() override { World::Get().Clear(); }
};

// Covers the widest camera entry: numbers given either as hex text ("0x04B4") or as plain JSON
// numbers (243), a hub chain, and a media type whose generated attributes are both trimmed by
// "omit" and extended by "extra".
TEST_F(WorldFile, DescribesCamerasAndTheirPlacement) {
  World::Get().LoadJson(R"({
    "hostControllers": [0, 2],
    "cameras": [{
      "id": "c1", "friendlyName": "Cam One", "vid": "0x04B4", "pid": 243, "serial": "SN1",
      "usb": {"controller": 2, "hubPorts": [4, 1], "port": 3, "speed": 2, "v2Flags": 4},
      "mediaTypes": [{"subtype": "YUY2", "width": 640, "height": 480, "rate": "30000/1001",
                      "omit": ["MF_MT_FRAME_RATE_RANGE_MAX"],
                      "extra": [{"key": "{01020304-0506-0708-090A-0B0C0D0E0F10}", "double": 1.5}]}]
    }]})");
  // The controller list is kept as given, [0, 2], and the camera's "usb.controller" of 2 names one
  // of its entries.
  EXPECT_EQ(World::Get().HostControllers(), (std::vector<int>{0, 2}));
  const auto camera = World::Get().Find("c1");
  ASSERT_TRUE(camera);
  EXPECT_EQ(*camera->friendlyName, L"Cam One");
  EXPECT_EQ(camera->vid, 0x04B4);
  EXPECT_EQ(camera->pid, 243);
  EXPECT_EQ(camera->usb.hubPorts, (std::vector<int>{4, 1}));
  EXPECT_EQ(camera->usb.v2Flags, 4u);
  ASSERT_EQ(camera->mediaTypes.size(), 1u);
  const auto& attributes = camera->mediaTypes[0].attributes;
  // "omit" drops the named attribute from those the media type would otherwise carry, so no entry
  // with that key may remain.
  EXPECT_EQ(std::count_if(attributes.begin(), attributes.end(),
                          [](const winsim::MediaAttribute& a) { return a.key == MF_MT_FRAME_RATE_RANGE_MAX; }),
            0);
  // "extra" entries go after the generated ones, so the last attribute is the one keyed by the
  // given GUID text, holding the double 1.5.
  EXPECT_EQ(std::get<double>(attributes.back().value), 1.5);
  const auto rate = std::find_if(attributes.begin(), attributes.end(),
                                 [](const winsim::MediaAttribute& a) { return a.key == MF_MT_FRAME_RATE; });
  ASSERT_NE(rate, attributes.end());
  // The rate text "30000/1001" is packed with the numerator in the high 32 bits and the
  // denominator in the low 32 bits: (30000 << 32) | 1001.
  EXPECT_EQ(std::get<uint64_t>(rate->value), (30000ull << 32) | 1001);
  const auto subtype = std::find_if(attributes.begin(), attributes.end(),
                                    [](const winsim::MediaAttribute& a) { return a.key == MF_MT_SUBTYPE; });
  // The four-character code "YUY2" becomes the matching Media Foundation subtype GUID.
  EXPECT_EQ(std::get<GUID>(subtype->value), MFVideoFormat_YUY2);
}

// The built-in world lists its cameras in a fixed order, which this check pins down.
TEST_F(WorldFile, DefaultWorldHoldsOneCameraOfEachKind) {
  World::Get().LoadDefault();
  std::vector<std::string> ids;
  for (const auto& camera : World::Get().Cameras()) ids.push_back(camera.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"webcam", "uca", "ucb", "ucc", "fx20", "gmsl"}));
  EXPECT_EQ(World::Get().Find("fx20")->pid, 0x9708);
  for (const auto& camera : World::Get().Cameras()) {
    // Only "webcam" has no extension unit; every camera carries a non-empty procAmp set, whether
    // or not it has a unit.
    EXPECT_EQ(camera.extensionUnit.has_value(), camera.id != "webcam") << camera.id;
    EXPECT_FALSE(camera.procAmp.empty()) << camera.id;
  }
}

namespace {

// The flash module of camera `id`'s first module device (its flash shared with the world's).
winsim::SimKoraModule KoraOf(const std::string& id) {
  // The camera, its extension unit, the first I2C device and its microcontroller are all reached
  // without checks, so callers must pass an id whose first device is a flash module. The copy
  // still points at the same flash as the world's camera.
  return *World::Get().Find(id)->extensionUnit->i2cDevices.at(0).microcontroller->kora;
}

}  // namespace

// The module cameras carry their modules: the UCA and GMSL cameras their image processor with a sensor and the
// EEPROM's header, the UCB, FX20 and UCC cameras a flash module of type 0, 0 and 1 whose flash holds the firmware
// version and the header its application serves.
TEST_F(WorldFile, DefaultModuleCamerasCarryTheirModules) {
  World::Get().LoadDefault();
  // Each image-processor camera pairs its sensor address with the two bytes that sensor returns
  // from register 0x3000.
  struct Processor {
    std::string id;
    uint8_t sensor;
    winsim::Blob chip;
  };
  for (const Processor& processor : {Processor{"uca", 0x6C, {0x0F, 0x56}}, Processor{"gmsl", 0x20, {0x0A, 0x56}}}) {
    // Both cameras answer the same bytes at 0x54 and at 0x3D register 0; only the sensor address
    // and its chip bytes differ between them.
    EXPECT_EQ(winsim::PeekModule(processor.id, 0x54, 0, 1), winsim::Blob{3}) << processor.id;
    EXPECT_EQ(winsim::PeekModule(processor.id, 0x3D, 0, 2), (winsim::Blob{0x02, 0x65})) << processor.id;
    EXPECT_EQ(winsim::PeekImageSensor(processor.id, processor.sensor, 0x3000, 2), processor.chip) << processor.id;
    // past its boot-data stage
    EXPECT_EQ(winsim::PeekModule(processor.id, 0x3D, 0x6002, 2), (winsim::Blob{0xFF, 0xFF})) << processor.id;
  }
  struct Module {
    std::string id;
    uint8_t type;
    uint32_t bootdata;
    winsim::Blob version;
  };
  // Type 0 modules keep boot data at 0x8000 in a 0x20000-byte flash, and the type 1 module at
  // 0x10000 in a 0x40000-byte flash, which is what the size check below derives from the type.
  for (const Module& module : {Module{"ucb", 0, 0x8000, {24, 7, 1, 0}}, Module{"fx20", 0, 0x8000, {24, 7, 1, 0}},
                               Module{"ucc", 1, 0x10000, {24, 7, 2, 1}}}) {
    const winsim::SimKoraModule kora = KoraOf(module.id);
    EXPECT_EQ(kora.mcuType, module.type) << module.id;
    EXPECT_EQ(kora.flash->Size(), module.type == 0 ? 0x20000u : 0x40000u) << module.id;
    EXPECT_EQ(kora.bootdataAddress, module.bootdata) << module.id;
    // The version sits in flash at 0x100, four bytes, and differs between the type 0 and type 1
    // modules.
    EXPECT_EQ(kora.flash->Peek(0x100, 4), module.version) << module.id;
    EXPECT_EQ(kora.flash->Peek(module.bootdata, 1), winsim::Blob{3}) << module.id;
    // The application at device 0x48 answers register 0x3020 with a zero byte followed by the
    // module's mcuType, e.g. {0, 1} for "ucc".
    EXPECT_EQ(winsim::PeekModule(module.id, 0x48, 0x3020, 2), (winsim::Blob{0, module.type})) << module.id;
  }
}

// Sets every flash-module member from the document, then reloads with an empty "kora" object to
// check the defaults that fill in.
TEST_F(WorldFile, DescribesAFlashModule) {
  World::Get().LoadJson(R"({"cameras": [{"id": "m", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [
    {"address": "0x48", "microcontroller": {"kora": {"mcuType": 1, "bootdataAddress": "0x10000",
      "password": "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F", "maxPacketSize": 64,
      "bootloaderAddress": "0x10", "ignoredEntries": 2,
      "flash": [{"at": "0x100", "bytes": [1, 2]}, {"at": "0x10000", "header": {"productName": "KORA-X"}}]}}}]}}]})");
  // The reload further down replaces this world, so the copy is taken before it happens.
  const winsim::SimKoraModule kora = KoraOf("m");
  // The 64 hex digits spell bytes 0x00 to 0x1F in order, with upper- and lower-case digits both
  // accepted, so the expected password is i at index i.
  std::array<uint8_t, 32> password;
  for (uint8_t i = 0; i < password.size(); ++i) password[i] = i;
  EXPECT_EQ(kora.password, password);
  EXPECT_EQ(kora.maxPacketSize, 64u);
  EXPECT_EQ(kora.bootloaderAddress, 0x10);
  EXPECT_EQ(kora.ignoredEntries, 2u);
  // Only two bytes were written at 0x100; the third reads 0xFF, the value of untouched flash.
  EXPECT_EQ(kora.flash->Peek(0x100, 3), (winsim::Blob{1, 2, 0xFF}));
  winsim::SimBootHeader header;
  header.productName = "KORA-X";
  // A header entry writes the bytes that BootHeaderBytes makes of a header with just productName
  // set; 125 bytes covers one such header.
  EXPECT_EQ(kora.flash->Peek(0x10000, 125), winsim::BootHeaderBytes(header));

  World::Get().LoadJson(R"({"cameras": [{"id": "d", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [
    {"address": "0x48", "microcontroller": {"kora": {}}}]}}]})");
  const winsim::SimKoraModule defaults = KoraOf("d");
  // With mcuType defaulting to 0, the flash is 0x20000 bytes, and all of it reads 0xFF.
  EXPECT_EQ(defaults.mcuType, 0);
  EXPECT_EQ(defaults.flash->Peek(0, 0x20000), winsim::Blob(0x20000, 0xFF)) << "erased";
  EXPECT_EQ(defaults.password, winsim::SimKoraModule::FilledPassword());
  // With no bootloaderAddress given, the module's own I2C address, 0x48, is used.
  EXPECT_EQ(defaults.bootloaderAddress, 0x48);
}

// Plain I2C devices whose register space is filled from "contents" entries, either raw bytes or a
// header laid out by BootHeaderBytes.
TEST_F(WorldFile, DescribesTheModuleBehindTheBridge) {
  World::Get().LoadJson(R"({"cameras": [{"id": "m", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [
    {"address": "0x48", "contents": [{"at": "0x3000", "bytes": [24, 7, 1, 0]},
                                     {"at": "0x4000", "header": {"productName": "KORA-X", "hbFwVersion": [24, 7],
                                                                 "fixChecksum": "0xFFFF"}}]},
    {"address": "0x50", "registerWidth": 1, "size": 16, "pageSize": 8, "contents": [{"at": 14, "bytes": [1, 2]}]},
    {"address": "0x54", "contents": [{"at": 0, "header": {"version": 2, "productVersion": 5}}]}]}}]})");
  const auto unit = World::Get().Find("m")->extensionUnit;
  ASSERT_TRUE(unit);
  // Without a "tunnelSize" member the optional stays empty; the failure message attributes the
  // size to the firmware version.
  EXPECT_FALSE(unit->tunnelSize) << "the version's";
  ASSERT_EQ(unit->i2cDevices.size(), 3u);
  // The whole device is compared as one aggregate, so any member the parser set beyond those the
  // entry gives would fail this check; the trailing 8 is the page size.
  EXPECT_EQ(unit->i2cDevices[1], (winsim::SimI2cDevice{0x50, 1, 16, {{14, {1, 2}}}, std::nullopt, std::nullopt, 8}));
  winsim::SimBootHeader v3;
  v3.productName = "KORA-X";
  v3.hbFwVersion = {24, 7};
  v3.fixChecksum = 0xFFFF;
  // "fixChecksum" is read from hex text, and the header with it lands at 0x4000 of device 0x48.
  EXPECT_EQ(winsim::PeekModule("m", 0x48, 0x4000, 125), winsim::BootHeaderBytes(v3));
  EXPECT_EQ(winsim::PeekModule("m", 0x48, 0x3000, 4), (winsim::Blob{24, 7, 1, 0}));
  winsim::SimBootHeader v2;
  v2.version = 2;
  v2.productVersion = 5;
  // A version-2 header is compared over 144 bytes, against 125 for the default headers above,
  // because its layout is longer.
  EXPECT_EQ(winsim::PeekModule("m", 0x54, 0, 144), winsim::BootHeaderBytes(v2));
  EXPECT_EQ(winsim::PeekModule("m", 0x50, 14, 2), (winsim::Blob{1, 2}));
}

// Checks the image-processor entry member by member: flags that clear optional counters, read
// counts, window faults and sensors with their fuse words and register contents.
TEST_F(WorldFile, DescribesTheAP1302AndItsSensors) {
  World::Get().LoadJson(R"({"cameras": [{"id": "m", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [
    {"address": "0x3D", "ap1302": {"chipId": "0x0266", "standby": true, "wakes": false, "transferNeverDone": true,
      "bootStage": 1, "bootStageSticks": true, "neverStarts": true, "errorReads": 2, "stageReads": 3,
      "windowBusyReads": 4, "windowFaults": [{"control": 1, "sid": "0x6C"}, {}],
      "sensors": [{"sid": "0x6C", "chipId": "0x2557", "customerId": "0x0031", "fuseBase": "0x3800",
                   "fuseWords": [1, 2, 3, 4, 5, 6, 7, 8], "contents": [{"at": "0x3100", "bytes": [0, 7]}]},
                  {"sid": "0x6E"}]}}]}}]})");
  const auto unit = World::Get().Find("m")->extensionUnit;
  ASSERT_TRUE(unit && unit->i2cDevices.size() == 1 && unit->i2cDevices[0].ap1302);
  winsim::SimAP1302 expected;
  expected.chipId = 0x0266;
  expected.standby = true;
  expected.wakes = false;
  // "transferNeverDone": true leaves transferBusyReads empty, in the same way that "neverStarts"
  // empties startReads below.
  expected.transferBusyReads.reset();
  expected.sensors = {{0x6C, 0x2557, 0x0031, 0x3800, {1, 2, 3, 4, 5, 6, 7, 8}, {{0x3100, {0, 7}}}}, {}};
  // The second sensor entry gives only its sid, so every other member keeps the value a
  // default-built sensor has.
  expected.sensors[1].sid = 0x6E;
  expected.bootStage = 1;
  expected.bootStageSticks = true;
  expected.startReads.reset();
  expected.errorReads = 2;
  expected.stageReads = 3;
  expected.windowBusyReads = 4;
  // The empty window-fault object {} takes the defaults, control 8 and sid 0x20, while the first
  // keeps the given 1 and 0x6C.
  expected.windowFaults = {{1, 0x6C}, {8, 0x20}};
  EXPECT_EQ(*unit->i2cDevices[0].ap1302, expected);
  EXPECT_EQ(winsim::PeekImageSensor("m", 0x6C, 0x3100, 2), (winsim::Blob{0, 7}));
  // customerId 0x0031 is 49, so the sensor answers its customer id in register 0x31FE.
  EXPECT_EQ(winsim::PeekImageSensor("m", 0x6C, 0x31FE, 2), (winsim::Blob{0, 49}));
  // With bootStage 1 the processor answers register 0x6002 with {0, 1}, where the default cameras
  // above read {0xFF, 0xFF}.
  EXPECT_EQ(winsim::PeekModule("m", 0x3D, 0x6002, 2), (winsim::Blob{0, 1}));  // caught between boot stages
}

// Property entries name a property by text and give its range; a "result" on a property and the
// "faults" of the extension unit both become rules in the camera's property fault plan.
TEST_F(WorldFile, DescribesPropertiesAndTheExtensionUnit) {
  World::Get().LoadJson(R"({"cameras": [
    {"id": "m", "vid": 1, "pid": 2,
     "procAmp": [{"property": "Hue", "min": -10, "max": 10, "step": 2, "default": 0, "caps": 3, "flags": 1,
                  "result": "0x00000001"}],
     "cameraControl": [{"property": "Focus", "min": 0, "max": 9, "default": 4, "value": 7}],
     "extensionUnit": {"firmwareVersion": [24, 7, 3, 0], "tunnelSize": 256,
                       "faults": [{"selector": 6, "result": "0x80070005", "answerBytes": 3}]}},
    {"id": "plain", "vid": 1, "pid": 3}]})");
  const auto camera = World::Get().Find("m");
  ASSERT_EQ(camera->procAmp.size(), 1u);
  const winsim::SimProperty& hue = camera->procAmp[0];
  // "Hue" maps to property 2, and with no "value" given the value is the default, 0.
  EXPECT_EQ((std::vector<int32_t>{hue.property, hue.min, hue.max, hue.step, hue.defaultValue, hue.caps, hue.value,
                                  hue.flags}),
            (std::vector<int32_t>{2, -10, 10, 2, 0, 3, 0, 1}));
  ASSERT_EQ(camera->cameraControl.size(), 1u);
  EXPECT_EQ(camera->cameraControl[0].property, 6);
  EXPECT_EQ(camera->cameraControl[0].value, 7);
  // "Focus" maps to property 6, and the entry gives no flags, yet it reads flags 2.
  EXPECT_EQ(camera->cameraControl[0].flags, 2);
  ASSERT_TRUE(camera->extensionUnit);
  EXPECT_EQ(camera->extensionUnit->firmwareVersion, (std::array<uint8_t, 4>{24, 7, 3, 0}));
  EXPECT_EQ(camera->extensionUnit->tunnelSize, 256);
  using winsim::PropertyCall;
  ASSERT_TRUE(camera->propertyFaults);
  std::vector<winsim::FaultRule<PropertyCall>> rules = camera->propertyFaults->Rules();
  // One rule comes from Hue's "result", and two come from the single unit fault, which gives both
  // a result and answerBytes; the property rule comes first.
  ASSERT_EQ(rules.size(), 3u);
  const winsim::FaultRule<PropertyCall> hueResult = rules.front();
  // The rule is bound to the procAmp set: the same verb and property id in cameraControl does not
  // match.
  EXPECT_TRUE(hueResult.match({PropertyCall::Set::kProcAmp, PropertyCall::Verb::kRange, 2}));
  EXPECT_FALSE(hueResult.match({PropertyCall::Set::kCameraControl, PropertyCall::Verb::kRange, 2}));
  EXPECT_EQ(hueResult.fault.effect, winsim::FaultEffect::kResult);
  EXPECT_EQ(hueResult.fault.code, 1);
  rules.erase(rules.begin());
  const PropertyCall get{PropertyCall::Set::kExtensionUnit, PropertyCall::Verb::kGet, 6};
  const PropertyCall set{PropertyCall::Set::kExtensionUnit, PropertyCall::Verb::kSet, 6};
  EXPECT_TRUE(rules[0].match(get) && rules[0].match(set)) << "the result answers every call of the selector";
  EXPECT_FALSE(rules[0].match({PropertyCall::Set::kExtensionUnit, PropertyCall::Verb::kGet, 5}));
  EXPECT_EQ(rules[0].fault.effect, winsim::FaultEffect::kResult);
  EXPECT_EQ(static_cast<uint32_t>(rules[0].fault.code), 0x80070005u);
  // The short-answer rule matches only GET, because only a GET fills an answer to cut.
  EXPECT_TRUE(rules[1].match(get) && !rules[1].match(set)) << "answerBytes cuts what a GET fills";
  EXPECT_EQ(rules[1].fault.effect, winsim::FaultEffect::kShortAnswer);
  EXPECT_EQ(rules[1].fault.bytes, 3u);

  const auto plain = World::Get().Find("plain");
  EXPECT_FALSE(plain->extensionUnit);
  // A camera with no property entries gets the full default procAmp and cameraControl sets.
  EXPECT_EQ(plain->procAmp.size(), winsim::DefaultProcAmp().size());
  EXPECT_EQ(plain->cameraControl.size(), winsim::DefaultCameraControl().size());
}

// Rules match on the request fields they give; "after" lets that many matching requests pass
// first, and "times" caps how often the rule strikes.
TEST_F(WorldFile, DescribesAPlanOfFaultsOnTheUsbWire) {
  World::Get().LoadJson(R"({"cameras": [{"id": "m", "vid": 1, "pid": 2, "usbFaults": [
    {"requestType": "0xA1", "request": "0x81", "value": "0x0100", "index": "0x0300", "after": 1, "times": 1,
     "effect": "shortAnswer", "bytes": 2},
    {"value": "0x0500", "effect": "corrupt", "flips": [{"offset": 1, "mask": "0x80"}]}]}]})");
  const std::shared_ptr<winsim::FaultPlan<winsim::UsbRequest>> plan = World::Get().Find("m")->usbFaults;
  ASSERT_TRUE(plan);
  // Every request built here uses index 0x0300, so the first rule's index always matches and only
  // type, request and value decide.
  const auto control = [](uint8_t type, uint8_t request, uint16_t value) {
    return winsim::UsbRequest{winsim::UsbRequest::Kind::kControl, {type, request, value, 0x0300, 4}, 0, 4};
  };
  const winsim::UsbRequest getVersion = control(0xA1, 0x81, 0x0100);
  // With "after": 1 the first matching request is let through, and the second is cut to 2 bytes.
  EXPECT_FALSE(plan->Next(getVersion)) << "the first one passes";
  const std::optional<winsim::Fault> cut = plan->Next(getVersion);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->effect, winsim::FaultEffect::kShortAnswer);
  EXPECT_EQ(cut->bytes, 2u);
  EXPECT_FALSE(plan->Next(getVersion)) << "struck once only";
  // Request 0x85 misses the first rule, and value 0x0100 misses the second, so no fault applies.
  EXPECT_FALSE(plan->Next(control(0xA1, 0x85, 0x0100))) << "another request";
  // The second rule names only a value, so a request of any type or number with value 0x0500
  // matches it.
  const std::optional<winsim::Fault> flipped = plan->Next(control(0x21, 0x01, 0x0500));
  ASSERT_TRUE(flipped);
  EXPECT_EQ(flipped->effect, winsim::FaultEffect::kCorrupt);
  ASSERT_EQ(flipped->flips.size(), 1u);
  EXPECT_EQ(flipped->flips[0].offset, 1u);
  EXPECT_EQ(flipped->flips[0].mask, 0x80);
  EXPECT_FALSE(World::Get().Find("m")->extensionUnit) << "a plan needs no extension unit";
}

// name becomes the test's suffix through the name generator at the end of the instantiation, so
// each name must be a valid identifier.
struct FaultCase {
  const char* name;
  std::string text;
  std::string message;
};

// Inherits the fixture so the world is also cleared after each fault case.
class WorldFileFault : public WorldFile, public testing::WithParamInterface<FaultCase> {};

TEST_P(WorldFileFault, NamesTheFileAndThePlace) {
  // A camera loaded before the faulty one lets the test see that a failed load leaves the earlier
  // world in place.
  World::Get().LoadJson(R"({"cameras": [{"id": "kept", "vid": 1, "pid": 2}]})");
  EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message);
  EXPECT_TRUE(World::Get().Find("kept")) << "a faulty description changes nothing";
}

// Each message names the file, then the path of the offending member, or the line and column for a
// syntax error. The third line "    {," has its comma at column 6. The limits shown: vid at most
// 65535, I2C addresses 0x08 to 0x77 (119), register width at most 2, and at most 5 hubs. Contents
// at 2 plus 3 bytes run past a size of 4. A flash write of 2 bytes at 0x1FFFF runs past the
// default 0x20000-byte flash. A duplicate id is reported at the later entry, cameras[2]. Sensor
// sids 0x20 and 0x21 count as one address.
INSTANTIATE_TEST_SUITE_P(
    Faults, WorldFileFault,
    testing::Values(
        FaultCase{"Syntax", "{\n  \"cameras\": [\n    {,\n",
                  "w.json: line 3, column 6: Missing a name for object member."},
        FaultCase{"UnknownMember", R"({"camras": []})", "w.json: document: unknown member \"camras\""},
        FaultCase{"MissingId", R"({"cameras": [{"vid": 1, "pid": 2}]})", "w.json: cameras[0]: missing \"id\""},
        FaultCase{"VidTooLarge", R"({"cameras": [{"id": "a", "vid": 70000, "pid": 2}]})",
                  "w.json: cameras[0].vid: value 70000 is above 65535"},
        FaultCase{
            "BadRate",
            R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "mediaTypes": [{"subtype": "YUY2", "width": 1, "height": 1, "rate": "30"}]}]})",
            "w.json: cameras[0].mediaTypes[0].rate: expected a rate \"numerator/denominator\", got \"30\""},
        FaultCase{
            "BadSubtype",
            R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "mediaTypes": [{"subtype": "YUY", "width": 1, "height": 1, "rate": "30/1"}]}]})",
            "w.json: cameras[0].mediaTypes[0].subtype: expected a four-character code or a GUID text, got \"YUY\""},
        FaultCase{"WrongType", R"({"cameras": {}})", "w.json: cameras: expected an array"},
        FaultCase{"UnknownFrameClock", R"({"frameClock": "fast"})",
                  "w.json: frameClock: expected \"real\" or \"scaled\", got \"fast\""},
        FaultCase{
            "UnknownProperty",
            R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "cameraControl": [{"property": "Brightness", "min": 0, "max": 1, "default": 0}]}]})",
            "w.json: cameras[0].cameraControl[0].property: unknown property \"Brightness\""},
        FaultCase{
            "FractionalMinimum",
            R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "procAmp": [{"property": "Gain", "min": 0.5, "max": 1, "default": 0}]}]})",
            "w.json: cameras[0].procAmp[0].min: expected an integer"},
        FaultCase{"ThreeVersionBytes",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"firmwareVersion": [1, 2, 3]}}]})",
                  "w.json: cameras[0].extensionUnit.firmwareVersion: expected four bytes"},
        FaultCase{"BadUnitGuid",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"guid": "{1234}"}}]})",
                  "w.json: cameras[0].extensionUnit.guid: expected a GUID text"},
        FaultCase{"ReservedI2cAddress",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 7}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].address: addresses below 0x08 are reserved"},
        FaultCase{"I2cAddressAbove0x77",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 120}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].address: value 120 is above 119"},
        FaultCase{"TwoI2cDevicesAtOneAddress",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72},
                                                                                          {"address": 72}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[1].address: a second device there"},
        FaultCase{"RegisterWidth3",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                                                                                           "registerWidth": 3}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].registerWidth: value 3 is above 2"},
        FaultCase{"ContentsPastTheEnd",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "registerWidth": 1, "size": 4, "contents": [{"at": 2, "bytes": [1, 2, 3]}]}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].contents[0]: contents past the last register"},
        FaultCase{"TwoImageSensorsAtOneAddress",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 61,
                      "ap1302": {"sensors": [{"sid": "0x20"}, {"sid": "0x21"}]}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].ap1302.sensors[1]: a second sensor at that address"},
        FaultCase{"AP1302StageNotBetweenStages",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 61,
                      "ap1302": {"bootStage": 0}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].ap1302.bootStage: expected a stage between boot stages, "
                  "1 to 0xFFFE"},
        FaultCase{"ByteWideAP1302",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 61,
                      "registerWidth": 1, "ap1302": {}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].ap1302: the AP1302 has 2-byte registers"},
        FaultCase{"ShortPassword",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "microcontroller": {"kora": {"password": "0102"}}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].microcontroller.kora.password: expected 64 hexadecimal "
                  "digits"},
        FaultCase{"BootloaderElsewhere",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "microcontroller": {"kora": {"bootloaderAddress": "0x20"}}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].microcontroller.kora.bootloaderAddress: expected the "
                  "device's address or 0x10"},
        FaultCase{"FlashPastTheEnd",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "microcontroller": {"kora": {"flash": [{"at": "0x1FFFF", "bytes": [1, 2]}]}}}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].microcontroller.kora.flash[0]: contents past the last "
                  "register"},
        FaultCase{"BytesAndHeader",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "contents": [{"at": 0, "bytes": [], "header": {}}]}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].contents[0]: expected one of \"bytes\" or \"header\""},
        FaultCase{"UnknownHeaderField",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "extensionUnit": {"i2c": [{"address": 72,
                      "contents": [{"at": 0, "header": {"name": "x"}}]}]}}]})",
                  "w.json: cameras[0].extensionUnit.i2c[0].contents[0].header: unknown member \"name\""},
        FaultCase{"HangHasNoFileForm",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "usbFaults": [{"effect": "hang"}]}]})",
                  "w.json: cameras[0].usbFaults[0].effect: expected one of stall, timeout, shortAnswer, corrupt, "
                  "unplug, powerLoss; got \"hang\""},
        FaultCase{"WireRuleWithoutEffect",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "usbFaults": [{"value": 256}]}]})",
                  "w.json: cameras[0].usbFaults[0]: missing \"effect\""},
        FaultCase{"UnknownKind", R"({"cameras": [{"kind": "toaster", "id": "a"}]})",
                  "w.json: cameras[0].kind: unknown device kind \"toaster\""},
        FaultCase{"TwoDevicesWithOneId",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2}, {"id": "b", "vid": 1, "pid": 2},
                                  {"id": "a", "vid": 1, "pid": 3}]})",
                  "w.json: cameras[2].id: a second device with the id \"a\""},
        FaultCase{"SixHubsInAChain",
                  R"({"cameras": [{"id": "a", "vid": 1, "pid": 2, "usb": {"hubPorts": [1, 2, 3, 4, 1, 2]}}]})",
                  "w.json: cameras[0].usb.hubPorts: 6 external hubs in a chain; USB allows 5"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A 5-entry hub chain is the deepest accepted, one short of the refused 6.
TEST_F(WorldFile, ReadsKindsUnitAddressesAndDeepestHubChain) {
  World::Get().LoadJson(R"({"cameras": [
    {"kind": "camera", "id": "a", "vid": 1, "pid": 2, "usb": {"hubPorts": [1, 2, 3, 4, 1]},
     "extensionUnit": {"guid": "{0E7A1D35-55C4-4B51-9D11-306C2A814007}", "node": 5}},
    {"id": "b", "vid": 1, "pid": 2, "extensionUnit": {}}]})");
  const auto a = World::Get().Find("a");
  // An extensionUnit given as {} still yields a unit, but without a guid and with node 2, as
  // camera "b" shows below.
  ASSERT_TRUE(a && a->extensionUnit && a->extensionUnit->guid);
  EXPECT_EQ(*a->extensionUnit->guid,
            (GUID{0x0E7A1D35, 0x55C4, 0x4B51, {0x9D, 0x11, 0x30, 0x6C, 0x2A, 0x81, 0x40, 0x07}}));
  EXPECT_EQ(a->extensionUnit->node, 5u);
  EXPECT_EQ(a->usb.hubPorts.size(), winsim::kMaxExternalHubs);
  const auto b = World::Get().Find("b");
  EXPECT_FALSE(b->extensionUnit->guid) << "the bridge's own set";
  EXPECT_EQ(b->extensionUnit->node, 2u);
}

// A load without "frameClock" resets the clock to real even after SetFrameClock, and so does
// Clear.
TEST_F(WorldFile, FrameClockIsRealUnlessTheDocumentOrATestScalesIt) {
  World::Get().LoadJson(R"({"frameClock": "scaled"})");
  EXPECT_EQ(World::Get().GetFrameClock(), winsim::FrameClock::kScaled);
  World::Get().LoadJson(R"({"frameClock": "real"})");
  EXPECT_EQ(World::Get().GetFrameClock(), winsim::FrameClock::kReal);
  World::Get().SetFrameClock(winsim::FrameClock::kScaled);
  World::Get().LoadJson("{}");
  EXPECT_EQ(World::Get().GetFrameClock(), winsim::FrameClock::kReal);
  World::Get().SetFrameClock(winsim::FrameClock::kScaled);
  World::Get().Clear();
  EXPECT_EQ(World::Get().GetFrameClock(), winsim::FrameClock::kReal);
}

// "Zoë 📷": a two-byte sequence and a code point above U+FFFF.
TEST_F(WorldFile, Utf8TextBecomesUtf16Units) {
  World::Get().LoadJson(
      "{\"cameras\": [{\"id\": \"a\", \"vid\": 1, \"pid\": 2, "
      "\"friendlyName\": \"Zo\xC3\xAB \xF0\x9F\x93\xB7\"}]}");
  // U+00EB fits in one unit; U+1F4F7 minus 0x10000 is 0xF4F7, whose high ten bits 0x3D give 0xD83D
  // and low ten bits 0xF7 give 0xDCF7.
  EXPECT_EQ(*World::Get().Find("a")->friendlyName, (std::wstring{L'Z', L'o', 0x00EB, L' ', 0xD83D, 0xDCF7}));
}

// spoil breaks one member of an otherwise valid camera before Attach is tried.
struct AttachCase {
  const char* name;
  void (*spoil)(winsim::SimCamera&);
  std::string message;
};

// Inherits the fixture so the world is cleared after each refusal case.
class AttachRefusal : public WorldFile, public testing::WithParamInterface<AttachCase> {};

TEST_P(AttachRefusal, NamesTheCameraAndLeavesTheWorld) {
  // Clearing first means the emptiness check below can only pass if the refused Attach added
  // nothing.
  World::Get().Clear();
  winsim::SimCamera camera = winsim::MakeCamera("bad", L"Bad", 1, 2);
  GetParam().spoil(camera);
  EXPECT_EQ(ErrorOf([&] { World::Get().Attach(camera); }), GetParam().message);
  EXPECT_TRUE(World::Get().Cameras().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, AttachRefusal,
    testing::Values(AttachCase{"NameBeyondUtf16Units",
                               [](winsim::SimCamera& c) { c.friendlyName = std::wstring(1, wchar_t(0x1F4F7)); },
                               "camera \"bad\": friendlyName holds a character above 0xFFFF; wide text takes UTF-16 "
                               "units (surrogate pairs)"},
                    AttachCase{
                        "LocationBeyondUtf16Units",
                        [](winsim::SimCamera& c) { c.locationPath = L"USB(" + std::wstring(1, wchar_t(0x10000)); },
                        "camera \"bad\": locationPath holds a character above 0xFFFF; wide text takes UTF-16 "
                        "units (surrogate pairs)"},
                    AttachCase{"SixHubs", [](winsim::SimCamera& c) { c.usb.hubPorts = {1, 1, 1, 1, 1, 1}; },
                               "camera \"bad\": 6 external hubs in a chain; USB allows 5"}),
    [](const testing::TestParamInfo<AttachCase>& info) { return info.param.name; });

// A path that cannot be read and a path that names a folder get different messages, each prefixed
// with the path as given.
TEST_F(WorldFile, UnreadableFileOrFolderIsNamed) {
  EXPECT_EQ(ErrorOf([] { World::Get().LoadFile("/nonexistent/world.json"); }),
            "/nonexistent/world.json: cannot be read");
  EXPECT_EQ(ErrorOf([] { World::Get().LoadFile("/tmp"); }), "/tmp: is a folder, not a world file");
}

}  // namespace
