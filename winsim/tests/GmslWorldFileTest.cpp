// GMSL chips in a world file: the description they give, the chips they build on the module's bus, their faults.
#include <string>

#include <gtest/gtest.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

namespace {

using winsim::World;

// The gmsl text is spliced into the JSON unparsed, so callers pass a whole JSON array. It ends up
// at cameras[0].extensionUnit.gmsl, the path every fault message below starts with.
std::string Camera(const std::string& gmsl) {
  return R"({"cameras": [{"id": "g", "vid": 1, "pid": 2, "extensionUnit": {"gmsl": )" + gmsl + "}}]}";
}

class GmslWorldFile : public testing::Test {
 protected:
  // World is one shared instance, so it is cleared after each test to keep a loaded camera from
  // reaching the next test.
  void TearDown() override { World::Get().Clear(); }
};

TEST_F(GmslWorldFile, DescribesDeserializersAndTheirLinks) {
  // The empty second deserializer entry takes the defaults seen in `expected`: model MAX96716A,
  // address 0x28 and no serializers.
  World::Get().LoadJson(Camera(R"([
    {"model": "MAX96724", "address": "0x27", "serializers": [
      {"address": "0x42", "port": 1, "forward": {"lockMv": 300, "errorFreeMv": 200, "errorReads": [3, 0]}},
      {"address": "0x33", "port": 2, "connected": false, "reverse": {"errorFreeMv": 125}}]},
    {}])"));
  winsim::SimGmslSerializer b;
  b.address = 0x42;
  b.port = 1;
  // The three values follow the JSON order lockMv, errorFreeMv, errorReads.
  b.forward = {300, 200, {3, 0}};
  winsim::SimGmslSerializer c;
  c.address = 0x33;
  c.port = 2;
  c.connected = false;
  c.reverse.errorFreeMv = 125;
  // Members the JSON leaves out, such as `connected` on the first serializer, must equal a
  // default-built SimGmslSerializer for this comparison to hold.
  const std::vector<winsim::SimGmslDeserializer> expected = {{"MAX96724", 0x27, {b, c}}, {"MAX96716A", 0x28, {}}};
  EXPECT_EQ(World::Get().Find("g")->extensionUnit->gmsl, expected);
  // Each peek reads one byte from a chip on camera g's module bus. The identifiers match those
  // GmslChipsTest reads, which shows the world file builds real chips at the given addresses.
  EXPECT_EQ(winsim::PeekModule("g", 0x27, 0x000D, 1), winsim::Blob{0xA2});
  EXPECT_EQ(winsim::PeekModule("g", 0x28, 0x000D, 1), winsim::Blob{0xBE});
  EXPECT_EQ(winsim::PeekModule("g", 0x42, 0x000D, 1), winsim::Blob{0xBF});
  // The serializer marked not connected is still built on the bus and answers its power-on value
  // at 0x14C8.
  EXPECT_EQ(winsim::PeekModule("g", 0x33, 0x14C8, 1), winsim::Blob{0x6D});
}

struct FaultCase {
  const char* name;
  std::string gmsl;
  std::string message;
};

// Deriving from GmslWorldFile keeps its TearDown, so a load that wrongly succeeds is still
// cleared.
class GmslWorldFileFault : public GmslWorldFile, public testing::WithParamInterface<FaultCase> {};

TEST_P(GmslWorldFileFault, NamesThePlace) {
  try {
    // The second argument is the name that prefixes every expected message.
    World::Get().LoadJson(Camera(GetParam().gmsl), "w.json");
    ADD_FAILURE() << "loaded";
  } catch (const winsim::WorldError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
  // A failed load must leave no camera behind, even when the fault is found after the camera's
  // JSON has been read.
  EXPECT_TRUE(World::Get().Cameras().empty());
}

// Faults in a single member name the full JSON path to it. Cross-checks on a whole camera name
// only the camera and its extensionUnit. A serializer without "port" is placed on port 0, which is
// why two address-only serializers collide there.
INSTANTIATE_TEST_SUITE_P(
    Faults, GmslWorldFileFault,
    testing::Values(
        FaultCase{"UnknownModel", R"([{"model": "MAX1"}])",
                  "w.json: cameras[0].extensionUnit.gmsl[0].model: expected \"MAX9296A\", \"MAX96724\", \"MAX96716A\" "
                  "or \"MAX96714\""},
        FaultCase{"ReservedAddress", R"([{"serializers": [{"address": 3}]}])",
                  "w.json: cameras[0].extensionUnit.gmsl[0].serializers[0].address: addresses below 0x08 are reserved"},
        FaultCase{"UnknownMember", R"([{"serializers": [{"forward": {"lock": 1}}]}])",
                  "w.json: cameras[0].extensionUnit.gmsl[0].serializers[0].forward: unknown member \"lock\""},
        FaultCase{"PortTheModelLacks", R"([{"model": "MAX96714", "serializers": [{"port": 1}]}])",
                  "w.json: cameras[0]: camera \"g\": extensionUnit: the MAX96714 has no port 1"},
        FaultCase{"TwoSerializersOnOnePort", R"([{"serializers": [{"address": "0x40"}, {"address": "0x41"}]}])",
                  "w.json: cameras[0]: camera \"g\": extensionUnit: two GMSL serializers on port 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
