// A boot-data header as a world file describes it.
#include "BootHeaderFile.h"

#include <limits>

namespace winsim {

namespace {

// An absent member leaves the field as SimBootHeader sets it; the bound passed to Unsigned is the
// field type's largest value, e.g. 255 for a uint8_t field.
template <class Number>
void Read(const WorldFileReader& reader, const char* name, Number& field) {
  if (reader.Has(name)) field = static_cast<Number>(reader.Member(name).Unsigned(std::numeric_limits<Number>::max()));
}

// The list must have exactly Size items, or Fail is called on the member; each item is bounded
// like a single number of the element type.
template <class Number, std::size_t Size>
void Read(const WorldFileReader& reader, const char* name, std::array<Number, Size>& field) {
  if (!reader.Has(name)) return;
  const std::vector<WorldFileReader> items = reader.Member(name).Items();
  if (items.size() != Size) reader.Member(name).Fail("expected " + std::to_string(Size) + " numbers");
  for (std::size_t i = 0; i < Size; ++i) {
    field[i] = static_cast<Number>(items[i].Unsigned(std::numeric_limits<Number>::max()));
  }
}

void Read(const WorldFileReader& reader, const char* name, std::string& field) {
  if (reader.Has(name)) field = reader.Member(name).String();
}

}  // namespace

// CheckMembers is given every name read below; a member missing from the file keeps the default of
// the header built next.
SimBootHeader ReadBootHeader(const WorldFileReader& reader) {
  reader.CheckMembers({"version", "contentOffset", "productName", "contentLen", "contentChecksum", "sensorType",
                       "sensorFuseId", "lensId", "fixChecksum", "hbFwVersion", "vendorFwVersion", "customNumber",
                       "recordTime", "mipiDatarate", "productVersion", "headInfo", "lensVersion", "contentVersion",
                       "pllBootdataLen"});
  SimBootHeader header;
  // Each member fills only its own field, so the order of these reads does not change the result.
  Read(reader, "version", header.version);
  Read(reader, "contentOffset", header.contentOffset);
  Read(reader, "productName", header.productName);
  Read(reader, "contentLen", header.contentLen);
  Read(reader, "contentChecksum", header.contentChecksum);
  Read(reader, "sensorType", header.sensorType);
  Read(reader, "sensorFuseId", header.sensorFuseId);
  Read(reader, "lensId", header.lensId);
  // Read here rather than through a Read helper, bounded by 0xFFFF and narrowed to 16 bits before
  // it is stored.
  if (reader.Has("fixChecksum"))
    header.fixChecksum = static_cast<uint16_t>(reader.Member("fixChecksum").Unsigned(0xFFFF));
  Read(reader, "hbFwVersion", header.hbFwVersion);
  Read(reader, "vendorFwVersion", header.vendorFwVersion);
  Read(reader, "customNumber", header.customNumber);
  Read(reader, "recordTime", header.recordTime);
  Read(reader, "mipiDatarate", header.mipiDatarate);
  Read(reader, "productVersion", header.productVersion);
  Read(reader, "headInfo", header.headInfo);
  Read(reader, "lensVersion", header.lensVersion);
  Read(reader, "contentVersion", header.contentVersion);
  Read(reader, "pllBootdataLen", header.pllBootdataLen);
  return header;
}

}  // namespace winsim
