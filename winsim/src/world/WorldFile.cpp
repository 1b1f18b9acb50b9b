// The JSON description of a device world: reading it into the world, with the place of every fault.
#include <winsim/World.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <rapidjson/error/en.h>

#include "DefaultWorld.h"
#include "UvcCamera.h"
#include "UvcCameraFile.h"
#include "boot/Fx20ProgrammerFile.h"
#include "boot/Fx3DeviceFile.h"
#include "usb/BusDeviceFile.h"
#include "WorldFileReader.h"

namespace winsim {

namespace {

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

// One entry of the device list, read by the class its kind names; its id.
std::string ReadDevice(const WorldFileReader& reader, std::vector<std::shared_ptr<BusDevice>>& devices) {
  using BusReader = std::shared_ptr<BusDevice> (*)(const WorldFileReader&);
  // Kinds whose entries are read by a plain reader function. It is built once, on the first call;
  // every other kind must be "camera".
  static const std::map<std::string, BusReader> busKinds = {
      {"usbDevice", ReadForeignUsbDevice},
      {"fx3", ReadFx3Chip},
      {"fx20", ReadFx20Chip},
  };
  // An entry with no "kind" member is read as a camera.
  const std::string kind = reader.Has("kind") ? reader.Member("kind").String() : "camera";
  const auto bus = busKinds.find(kind);
  if (bus != busKinds.end()) {
    devices.push_back(bus->second(reader));
    return devices.back()->Id();
  }
  // An unknown kind is reported at the entry's "kind" member, so the message points at that word.
  if (kind != "camera") reader.Member("kind").Fail("unknown device kind \"" + kind + "\"");
  SimCamera description = ReadUvcCamera(reader);
  // A WorldError raised while the camera is built from its description is raised again through the
  // reader, so it carries this entry's place in the file.
  try {
    devices.push_back(std::make_shared<UvcCamera>(std::move(description)));
  } catch (const WorldError& error) {
    reader.Fail(error.what());
  }
  // The id of the device just appended, which ReadDevices checks for repeats.
  return devices.back()->Id();
}

// The devices of a world file, cameras and the others, in its order.
std::vector<std::shared_ptr<BusDevice>> ReadDevices(const WorldFileReader& list) {
  std::vector<std::shared_ptr<BusDevice>> devices;
  // Ids seen so far. A failed insert means a repeat, reported at the second entry's "id" member.
  // The first entry keeps its place in the list.
  std::set<std::string> ids;
  for (const WorldFileReader& entry : list.Items()) {
    const std::string id = ReadDevice(entry, devices);
    if (!ids.insert(id).second) entry.Member("id").Fail("a second device with the id \"" + id + "\"");
  }
  return devices;
}

// "real" or "scaled".
FrameClock ReadFrameClock(const WorldFileReader& reader) {
  const std::string text = reader.String();
  if (text == "real") return FrameClock::kReal;
  if (text == "scaled") return FrameClock::kScaled;
  reader.Fail("expected \"real\" or \"scaled\", got \"" + text + "\"");
}

}  // namespace

// Every read and check here runs before Replace, so a file that fails at any point never reaches
// Replace.
void World::LoadJson(const std::string& text, const std::string& source) {
  rapidjson::Document document;
  // Iterative parsing keeps deeply nested text off the call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (document.HasParseError()) {
    throw WorldError(source + ": " + ParsePlace(text, document.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(document.GetParseError()));
  }
  const WorldFileReader root(document, source, "");
  root.CheckMembers({"hostControllers", "frameClock", "cameras"});
  // Without "hostControllers" the world has one controller, number 0. With it, the listed numbers
  // replace that default completely, so an empty array gives no controllers.
  std::vector<int> controllers{0};
  if (root.Has("hostControllers")) {
    controllers.clear();
    for (const WorldFileReader& number : root.Member("hostControllers").Items())
      controllers.push_back(static_cast<int>(number.Unsigned(9)));
  }
  // With no "frameClock" member the clock is real.
  const FrameClock clock = root.Has("frameClock") ? ReadFrameClock(root.Member("frameClock")) : FrameClock::kReal;
  std::vector<std::shared_ptr<BusDevice>> devices;
  // The "cameras" member lists every device kind, not only cameras.
  if (root.Has("cameras")) devices = ReadDevices(root.Member("cameras"));
  Replace(std::move(devices), std::move(controllers), clock);
}

void World::LoadFile(const std::string& path) {
  std::error_code error;
  // The folder check comes first so a folder gets its own message. The error_code overload keeps a
  // failing check from throwing; such a path goes on to the open below.
  if (std::filesystem::is_directory(path, error)) throw WorldError(path + ": is a folder, not a world file");
  // Binary mode keeps the bytes unchanged, so the parser's error offsets, and the lines and
  // columns ParsePlace makes from them, match the file on disk.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw WorldError(path + ": cannot be read");
  std::stringstream text;
  text << file.rdbuf();
  LoadJson(text.str(), path);
}

// The built-in world, named "default world" in any error message.
void World::LoadDefault() { LoadJson(kDefaultWorld, "default world"); }

}  // namespace winsim
