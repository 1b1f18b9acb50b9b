// The extension unit's part of a world file.
#include "ExtensionUnitFile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>

#include <winsim/BootHeader.h>

#include "BootHeaderFile.h"
#include "gmsl/GmslFile.h"
#include "i2c/I2cBus.h"
#include <winsim/ModuleFlash.h>

namespace winsim {

namespace {

// {"selector", optional "result", "answerBytes"}: a result answers every call of the selector (a failure refuses it),
// answerBytes cuts what a GET fills.
void ReadXuFault(const WorldFileReader& reader, std::vector<FaultRule<PropertyCall>>& rules) {
  // The selector is required, since it is read without a Has check, and its limit of 255 lets it
  // fit the uint8_t cast; any other key is rejected by CheckMembers.
  reader.CheckMembers({"selector", "result", "answerBytes"});
  const auto selector = static_cast<uint8_t>(reader.Member("selector").Unsigned(255));
  // Reads a member with UINT32_MAX as its limit. The result is then cast to int32_t, so a value
  // with the top bit set, such as 0x80000000, becomes a negative (failing) code.
  const auto member = [&](const char* name) { return static_cast<uint32_t>(reader.Member(name).Unsigned(UINT32_MAX)); };
  // A result of 0 adds no rule, so only a nonzero result makes a Fault::Result. Since the result
  // is read twice, the member is parsed again on the next line.
  if (reader.Has("result") && member("result") != 0) {
    // No verb is given, so the rule matches every verb of this extension-unit selector. It uses
    // FaultSchedule::Always, so it strikes every such call.
    rules.push_back({PropertyCall::Of(PropertyCall::Set::kExtensionUnit, selector), FaultSchedule::Always(),
                     Fault::Result(static_cast<int32_t>(member("result")))});
  }
  // This rule matches only GETs, and can be added beside the result rule from the same entry; the
  // result rule goes into the vector first.
  if (reader.Has("answerBytes")) {
    rules.push_back({PropertyCall::Of(PropertyCall::Set::kExtensionUnit, selector, PropertyCall::Verb::kGet),
                     FaultSchedule::Always(), Fault::ShortAnswer(member("answerBytes"))});
  }
}

// Each item of the array becomes one byte, read with 255 as its limit. An empty array gives an
// empty Blob.
Blob ReadBytes(const WorldFileReader& reader) {
  Blob bytes;
  for (const WorldFileReader& item : reader.Items()) bytes.push_back(static_cast<uint8_t>(item.Unsigned(255)));
  return bytes;
}

// {"at", and one of "bytes": [...] or "header": {...}}, within the device's `size` registers.
SimI2cDevice::Bytes ReadContents(const WorldFileReader& reader, uint32_t size) {
  // `size` must be at least 1, since `at` is read with size - 1 as its limit. Callers pass 0x20000
  // or 0x40000 for flash, 0x10000 for a sensor, and for a device its size or its full register
  // range.
  reader.CheckMembers({"at", "bytes", "header"});
  SimI2cDevice::Bytes part;
  part.at = static_cast<uint32_t>(reader.Member("at").Unsigned(size - 1));
  // The Has results are equal when both keys are present or both are absent, and either case is
  // refused.
  if (reader.Has("bytes") == reader.Has("header")) reader.Fail("expected one of \"bytes\" or \"header\"");
  part.bytes = reader.Has("bytes") ? ReadBytes(reader.Member("bytes"))
                                   : BootHeaderBytes(ReadBootHeader(reader.Member("header")));
  // Since `at` is at most size - 1, `size - part.at` cannot wrap. For example, with size 0x100 and
  // at 0xF0, 16 bytes fit and 17 fail.
  if (part.bytes.size() > size - part.at) reader.Fail("contents past the last register");
  return part;
}

// 64 hexadecimal digits, the password's bytes in order.
std::array<uint8_t, 32> ReadPassword(const WorldFileReader& reader) {
  const std::string text = reader.String();
  std::array<uint8_t, 32> password{};
  // The char is converted to unsigned char first, because isxdigit on a negative char value is
  // undefined.
  const auto digit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Both the length (2 * 32 = 64) and every character are checked before any parsing, so the stoul
  // calls below only ever see two valid hex digits.
  if (text.size() != 2 * password.size() || !std::all_of(text.begin(), text.end(), digit)) {
    reader.Fail("expected 64 hexadecimal digits");
  }
  for (std::size_t i = 0; i < password.size(); ++i) {
    // Byte i comes from digits 2i and 2i+1, most significant digit first. For example, "0A" at the
    // start gives password[0] = 0x0A.
    password[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  return password;
}

// {optional "mcuType" (0), "bootdataAddress" (0x8000), "password" (64 hexadecimal digits; all FF), "maxPacketSize"
// (32), "bootloaderAddress" (the device's, or 0x10), "ignoredEntries" (0), "publishedLimits" (false), "restartMs" (0),
// "flash": [{"at", "bytes" or "header"}] (erased elsewhere)}
SimKoraModule ReadKoraModule(const WorldFileReader& reader, uint8_t deviceAddress) {
  reader.CheckMembers({"mcuType", "bootdataAddress", "password", "maxPacketSize", "bootloaderAddress", "ignoredEntries",
                       "publishedLimits", "restartMs", "flash"});
  SimKoraModule kora;
  if (reader.Has("mcuType")) kora.mcuType = static_cast<uint8_t>(reader.Member("mcuType").Unsigned(1));
  // mcuType is limited to 0 or 1. Type 0 gives a 0x20000-byte flash and type 1 gives 0x40000. This
  // size bounds bootdataAddress and every flash part below.
  const uint32_t size = kora.mcuType == 0 ? 0x20000 : 0x40000;
  // The flash is created before any member that depends on its size is read, and the "flash" parts
  // are loaded into this shared object.
  kora.flash = std::make_shared<ModuleFlash>(size);
  if (reader.Has("bootdataAddress")) {
    kora.bootdataAddress = static_cast<uint32_t>(reader.Member("bootdataAddress").Unsigned(size - 1));
  }
  if (reader.Has("password")) kora.password = ReadPassword(reader.Member("password"));
  if (reader.Has("maxPacketSize")) {
    kora.maxPacketSize = static_cast<uint32_t>(reader.Member("maxPacketSize").Unsigned(UINT32_MAX));
  }
  // The bootloader address defaults to the device's own address. An explicit value must equal that
  // address or 0x10, and anything else fails.
  kora.bootloaderAddress = deviceAddress;
  if (reader.Has("bootloaderAddress")) {
    const WorldFileReader address = reader.Member("bootloaderAddress");
    kora.bootloaderAddress = static_cast<uint8_t>(address.Unsigned(I2cBus::kLastAddress));
    if (kora.bootloaderAddress != deviceAddress && kora.bootloaderAddress != 0x10) {
      address.Fail("expected the device's address or 0x10");
    }
  }
  if (reader.Has("ignoredEntries")) {
    kora.ignoredEntries = static_cast<uint32_t>(reader.Member("ignoredEntries").Unsigned(UINT32_MAX));
  }
  if (reader.Has("publishedLimits")) kora.publishedLimits = reader.Member("publishedLimits").Bool();
  if (reader.Has("restartMs")) kora.restartMs = static_cast<uint32_t>(reader.Member("restartMs").Unsigned(UINT32_MAX));
  if (reader.Has("flash")) {
    // Parts are loaded through ModuleFlash::Load in file order. Each part is first checked by
    // ReadContents to fit within the flash size.
    for (const WorldFileReader& part : reader.Member("flash").Items()) {
      const SimI2cDevice::Bytes bytes = ReadContents(part, size);
      kora.flash->Load(bytes.at, bytes.bytes);
    }
  }
  return kora;
}

// {optional "imuReadyAfterReads" (0), "imuNeverReady" (false), "kora" (none)}
SimI2cDevice::Microcontroller ReadMicrocontroller(const WorldFileReader& reader, uint8_t deviceAddress) {
  reader.CheckMembers({"imuReadyAfterReads", "imuNeverReady", "kora"});
  SimI2cDevice::Microcontroller microcontroller;
  if (reader.Has("imuReadyAfterReads")) {
    microcontroller.imuReadyAfterReads =
        static_cast<uint32_t>(reader.Member("imuReadyAfterReads").Unsigned(UINT32_MAX));
  }
  // imuNeverReady is applied after imuReadyAfterReads, so when both are given, "never" wins and
  // the optional is emptied.
  if (reader.Has("imuNeverReady") && reader.Member("imuNeverReady").Bool()) microcontroller.imuReadyAfterReads.reset();
  // The device's address is passed on, because the Kora module uses it as its default bootloader
  // address.
  if (reader.Has("kora")) microcontroller.kora = ReadKoraModule(reader.Member("kora"), deviceAddress);
  return microcontroller;
}

std::array<uint16_t, 8> ReadFuseWords(const WorldFileReader& reader) {
  const std::vector<WorldFileReader> items = reader.Items();
  std::array<uint16_t, 8> words{};
  // The array must hold exactly eight items. Each word is read with 0xFFFF as its limit.
  if (items.size() != words.size()) reader.Fail("expected eight words");
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(items[i].Unsigned(0xFFFF));
  return words;
}

// {optional "sid" (0x20), "chipId" (0x0F56), "customerId" (0), "fuseBase" (0x34C0), "fuseWords" (8 words),
// "contents": [{"at", "bytes"}]}
SimImageSensor ReadImageSensor(const WorldFileReader& reader) {
  reader.CheckMembers({"sid", "chipId", "customerId", "fuseBase", "fuseWords", "contents"});
  SimImageSensor sensor;
  // The sid is limited to 0xFE. ReadAP1302 uses sid >> 1 as the sensor's address, so 0x20 becomes
  // 0x10.
  if (reader.Has("sid")) sensor.sid = static_cast<uint8_t>(reader.Member("sid").Unsigned(0xFE));
  if (reader.Has("chipId")) sensor.chipId = static_cast<uint16_t>(reader.Member("chipId").Unsigned(0xFFFF));
  if (reader.Has("customerId")) {
    sensor.customerId = static_cast<uint16_t>(reader.Member("customerId").Unsigned(0xFFFF));
  }
  if (reader.Has("fuseBase")) sensor.fuseBase = static_cast<uint16_t>(reader.Member("fuseBase").Unsigned(0xFFF0));
  if (reader.Has("fuseWords")) sensor.fuseWords = ReadFuseWords(reader.Member("fuseWords"));
  if (reader.Has("contents")) {
    for (const WorldFileReader& part : reader.Member("contents").Items()) {
      // A sensor's contents are checked against a full 16-bit register range of 0x10000, not
      // against any declared size.
      const SimI2cDevice::Bytes bytes = ReadContents(part, 0x10000);
      sensor.contents.emplace_back(bytes.at, bytes.bytes);
    }
  }
  return sensor;
}

// A count of reads, from `count`; none when `never` is true.
std::optional<uint32_t> ReadCount(const WorldFileReader& reader, const char* count, const char* never,
                                  std::optional<uint32_t> value) {
  // The caller's value acts as the default when `count` is absent. `never` clears it even if
  // `count` was given, so "startReads": 5 together with "neverStarts": true gives none.
  if (reader.Has(count)) value = static_cast<uint32_t>(reader.Member(count).Unsigned(UINT32_MAX));
  if (reader.Has(never) && reader.Member(never).Bool()) value.reset();
  return value;
}

// {"control" (8), "sid" (0x20)}
SimWindowFault ReadWindowFault(const WorldFileReader& reader) {
  reader.CheckMembers({"control", "sid"});
  SimWindowFault fault;
  if (reader.Has("control")) fault.control = static_cast<uint32_t>(reader.Member("control").Unsigned(UINT32_MAX));
  if (reader.Has("sid")) fault.sid = static_cast<uint8_t>(reader.Member("sid").Unsigned(0xFE));
  return fault;
}

// The boot-data stage and the bring-up by hand: optional "bootStage" (1..0xFFFE), "bootStageSticks" (false),
// "startReads" (0), "neverStarts" (false), "errorReads" (0), "stageReads" (0), "windowBusyReads" (0),
// "windowNeverDone" (false), "windowFaults": [...].
void ReadStart(const WorldFileReader& reader, SimAP1302& processor) {
  // The limit of 0xFFFE excludes 0xFFFF, and the check below refuses 0, so stored stages fall
  // between 1 and 0xFFFE.
  if (reader.Has("bootStage")) {
    const WorldFileReader stage = reader.Member("bootStage");
    processor.bootStage = static_cast<uint16_t>(stage.Unsigned(0xFFFE));
    if (*processor.bootStage == 0) stage.Fail("expected a stage between boot stages, 1 to 0xFFFE");
  }
  if (reader.Has("bootStageSticks")) processor.bootStageSticks = reader.Member("bootStageSticks").Bool();
  // The processor's current value is passed in, so an absent key keeps the SimAP1302 default.
  processor.startReads = ReadCount(reader, "startReads", "neverStarts", processor.startReads);
  if (reader.Has("errorReads")) {
    processor.errorReads = static_cast<uint32_t>(reader.Member("errorReads").Unsigned(UINT32_MAX));
  }
  if (reader.Has("stageReads")) {
    processor.stageReads = static_cast<uint32_t>(reader.Member("stageReads").Unsigned(UINT32_MAX));
  }
  processor.windowBusyReads = ReadCount(reader, "windowBusyReads", "windowNeverDone", processor.windowBusyReads);
  if (reader.Has("windowFaults")) {
    for (const WorldFileReader& fault : reader.Member("windowFaults").Items()) {
      processor.windowFaults.push_back(ReadWindowFault(fault));
    }
  }
}

// {optional "chipId" (0x0265), "standby" (false), "wakes" (true), "transferBusyReads" (0), "transferNeverDone"
// (false), "sensors": [...], and those of ReadStart}
SimAP1302 ReadAP1302(const WorldFileReader& reader) {
  // This list also holds every key that ReadStart reads, because ReadStart checks no members of
  // its own.
  reader.CheckMembers({"chipId", "standby", "wakes", "transferBusyReads", "transferNeverDone", "sensors", "bootStage",
                       "bootStageSticks", "startReads", "neverStarts", "errorReads", "stageReads", "windowBusyReads",
                       "windowNeverDone", "windowFaults"});
  SimAP1302 processor;
  if (reader.Has("chipId")) processor.chipId = static_cast<uint16_t>(reader.Member("chipId").Unsigned(0xFFFF));
  if (reader.Has("standby")) processor.standby = reader.Member("standby").Bool();
  if (reader.Has("wakes")) processor.wakes = reader.Member("wakes").Bool();
  processor.transferBusyReads =
      ReadCount(reader, "transferBusyReads", "transferNeverDone", processor.transferBusyReads);
  if (reader.Has("sensors")) {
    std::set<uint8_t> sids;
    for (const WorldFileReader& entry : reader.Member("sensors").Items()) {
      processor.sensors.push_back(ReadImageSensor(entry));
      // Sensors are deduplicated by sid >> 1, so sids 0x20 and 0x21 both land at 0x10 and the
      // second one fails.
      if (!sids.insert(processor.sensors.back().sid >> 1).second) entry.Fail("a second sensor at that address");
    }
  }
  // The start settings are read after the sensors, on the same processor object.
  ReadStart(reader, processor);
  return processor;
}

// {"address", optional "registerWidth" (2), "size" (every address of the width), "pageSize", "writeCycle" (false),
// "contents", "microcontroller", "ap1302"}
SimI2cDevice ReadI2cDevice(const WorldFileReader& reader) {
  reader.CheckMembers(
      {"address", "registerWidth", "size", "pageSize", "writeCycle", "contents", "microcontroller", "ap1302"});
  SimI2cDevice device;
  const WorldFileReader address = reader.Member("address");
  // The address is limited to I2cBus::kLastAddress here and refused below kFirstAddress on the
  // next line.
  device.address = static_cast<uint8_t>(address.Unsigned(I2cBus::kLastAddress));
  if (device.address < I2cBus::kFirstAddress) address.Fail("addresses below 0x08 are reserved");
  if (reader.Has("registerWidth")) {
    // The width is limited to 2 and 0 is refused, so only 1 or 2 remain.
    device.registerWidth = static_cast<uint8_t>(reader.Member("registerWidth").Unsigned(2));
    if (device.registerWidth == 0) reader.Member("registerWidth").Fail("expected 1 or 2");
  }
  // A 1-byte register width gives 256 registers and a 2-byte width gives 65536. This range is used
  // wherever no size is given.
  const uint32_t addresses = device.registerWidth == 1 ? 0x100 : 0x10000;
  if (reader.Has("size")) {
    // The size cannot exceed the register range, and 0 is refused.
    device.size = static_cast<uint32_t>(reader.Member("size").Unsigned(addresses));
    if (*device.size == 0) reader.Member("size").Fail("expected at least one register");
  }
  if (reader.Has("pageSize")) {
    // The page size is limited to the device's size, or to the full register range when no size is
    // set.
    device.pageSize = static_cast<uint32_t>(reader.Member("pageSize").Unsigned(device.size.value_or(addresses)));
  }
  if (reader.Has("writeCycle")) device.writeCycle = reader.Member("writeCycle").Bool();
  if (reader.Has("contents")) {
    for (const WorldFileReader& part : reader.Member("contents").Items()) {
      // Each contents part must fit within the size, or within the full range when there is no
      // size.
      device.contents.push_back(ReadContents(part, device.size.value_or(addresses)));
    }
  }
  if (reader.Has("microcontroller")) {
    device.microcontroller = ReadMicrocontroller(reader.Member("microcontroller"), device.address);
  }
  if (reader.Has("ap1302")) {
    device.ap1302 = ReadAP1302(reader.Member("ap1302"));
    // The width check runs after the ap1302 member is parsed, so errors inside that member are
    // reported before this one.
    if (device.registerWidth != 2) reader.Member("ap1302").Fail("the AP1302 has 2-byte registers");
  }
  return device;
}

std::vector<SimI2cDevice> ReadI2cDevices(const WorldFileReader& reader) {
  std::vector<SimI2cDevice> devices;
  std::set<uint8_t> addresses;
  for (const WorldFileReader& entry : reader.Items()) {
    devices.push_back(ReadI2cDevice(entry));
    // Each device is fully parsed before its address is checked for a duplicate. The error is
    // reported at the second device's "address".
    if (!addresses.insert(devices.back().address).second) entry.Member("address").Fail("a second device there");
  }
  return devices;
}

}  // namespace

SimExtensionUnit ReadExtensionUnit(const WorldFileReader& reader, std::vector<FaultRule<PropertyCall>>& faults) {
  // Every top-level member is optional, and absent ones leave SimExtensionUnit's defaults.
  reader.CheckMembers({"guid", "node", "firmwareVersion", "tunnelSize", "i2c", "gmsl", "faults"});
  SimExtensionUnit unit;
  if (reader.Has("guid")) unit.guid = reader.Member("guid").Guid();
  // The node is read with UINT32_MAX - 1 as its limit, so UINT32_MAX can never be stored.
  if (reader.Has("node")) unit.node = static_cast<uint32_t>(reader.Member("node").Unsigned(UINT32_MAX - 1));
  if (reader.Has("firmwareVersion")) {
    const std::vector<WorldFileReader> parts = reader.Member("firmwareVersion").Items();
    // The array must have exactly as many items as firmwareVersion holds.
    if (parts.size() != unit.firmwareVersion.size()) reader.Member("firmwareVersion").Fail("expected four bytes");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      unit.firmwareVersion[i] = static_cast<uint8_t>(parts[i].Unsigned(255));
    }
  }
  if (reader.Has("tunnelSize")) unit.tunnelSize = static_cast<uint16_t>(reader.Member("tunnelSize").Unsigned(0xFFFF));
  if (reader.Has("i2c")) unit.i2cDevices = ReadI2cDevices(reader.Member("i2c"));
  if (reader.Has("gmsl")) unit.gmsl = ReadGmsl(reader.Member("gmsl"));
  if (reader.Has("faults")) {
    // Fault rules are appended to the caller's vector, not stored in the unit.
    for (const WorldFileReader& fault : reader.Member("faults").Items()) ReadXuFault(fault, faults);
  }
  return unit;
}

}  // namespace winsim
