// Reads the GMSL chips of a module from a world file.
#include "GmslFile.h"

#include <climits>

#include "GmslDeserializer.h"
#include "i2c/I2cBus.h"

namespace winsim {

namespace {

uint8_t ReadAddress(const WorldFileReader& reader) {
  // The upper bound is passed to the reader, and the reserved low addresses are checked here.
  // Together they keep the address within 0x08-0x77 before the bus sees it.
  const auto address = static_cast<uint8_t>(reader.Unsigned(I2cBus::kLastAddress));
  if (address < I2cBus::kFirstAddress) reader.Fail("addresses below 0x08 are reserved");
  return address;
}

// The bounds given are 0 and INT_MAX, which keeps the value within int for the cast.
int ReadMillivolts(const WorldFileReader& reader) { return static_cast<int>(reader.Signed(0, INT_MAX)); }

SimGmslDirection ReadDirection(const WorldFileReader& reader) {
  reader.CheckMembers({"lockMv", "errorFreeMv", "errorReads"});
  SimGmslDirection direction;
  if (reader.Has("lockMv")) direction.lockMv = ReadMillivolts(reader.Member("lockMv"));
  if (reader.Has("errorFreeMv")) direction.errorFreeMv = ReadMillivolts(reader.Member("errorFreeMv"));
  if (reader.Has("errorReads")) {
    for (const WorldFileReader& count : reader.Member("errorReads").Items()) {
      // Each count is bounded to 255 so it fits the uint8_t that TakeErrors later returns.
      direction.errorReads.push_back(static_cast<uint8_t>(count.Unsigned(255)));
    }
  }
  return direction;
}

SimGmslSerializer ReadSerializer(const WorldFileReader& reader) {
  reader.CheckMembers({"address", "port", "connected", "forward", "reverse"});
  SimGmslSerializer serializer;
  if (reader.Has("address")) serializer.address = ReadAddress(reader.Member("address"));
  // Ports up to 3 are accepted here. A model with fewer ports, such as the MAX96714 with one,
  // still makes AttachGmslChips throw for port 1.
  if (reader.Has("port")) serializer.port = static_cast<uint32_t>(reader.Member("port").Unsigned(3));
  if (reader.Has("connected")) serializer.connected = reader.Member("connected").Bool();
  if (reader.Has("forward")) serializer.forward = ReadDirection(reader.Member("forward"));
  if (reader.Has("reverse")) serializer.reverse = ReadDirection(reader.Member("reverse"));
  return serializer;
}

SimGmslDeserializer ReadDeserializer(const WorldFileReader& reader) {
  reader.CheckMembers({"model", "address", "serializers"});
  SimGmslDeserializer deserializer;
  if (reader.Has("model")) {
    deserializer.model = reader.Member("model").String();
    // The name is checked at read time so that the failure points at the "model" member instead of
    // surfacing later from AttachGmslChips.
    if (!GmslDeserializer::ModelNamed(deserializer.model)) {
      reader.Member("model").Fail("expected \"MAX9296A\", \"MAX96724\", \"MAX96716A\" or \"MAX96714\"");
    }
  }
  if (reader.Has("address")) deserializer.address = ReadAddress(reader.Member("address"));
  if (reader.Has("serializers")) {
    for (const WorldFileReader& serializer : reader.Member("serializers").Items()) {
      deserializer.serializers.push_back(ReadSerializer(serializer));
    }
  }
  return deserializer;
}

}  // namespace

std::vector<SimGmslDeserializer> ReadGmsl(const WorldFileReader& reader) {
  std::vector<SimGmslDeserializer> deserializers;
  // Deserializers keep their order from the file, which is the order in which AttachGmslChips
  // attaches them.
  for (const WorldFileReader& entry : reader.Items()) deserializers.push_back(ReadDeserializer(entry));
  return deserializers;
}

}  // namespace winsim
