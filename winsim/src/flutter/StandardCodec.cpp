// The standard format: one type byte, then the value, little-endian.
#include "StandardCodec.h"

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include <flutter/standard_message_codec.h>

namespace flutter::internal {

namespace {

// These type byte values are the wire format read by the other side, so none may be renumbered.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,  // read as a string, never written
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Numbers are written and read by copying their native bytes, which matches the format only on a
// little-endian build, so other builds fail here.
static_assert(std::endian::native == std::endian::little, "the format is little-endian");

template <typename T>
void WriteNumber(ByteWriter& writer, T number) {
  // Written at the current position with no alignment; only doubles and typed lists are aligned,
  // by their callers.
  writer.Bytes(&number, sizeof number);
}

template <typename T>
void WriteTypedList(ByteWriter& writer, const std::vector<T>& values) {
  // A typed list is its count, zero padding to the element size, then the raw elements. Example:
  // two int32 values: the type byte at offset 0 and the count byte at 1, two padding zeros to
  // reach offset 4, then 8 bytes, 12 in all.
  writer.Size(values.size());
  writer.Align(sizeof(T));
  writer.Bytes(values.data(), values.size() * sizeof(T));
}

void WriteString(ByteWriter& writer, const std::string& text) {
  writer.Size(text.size());
  writer.Bytes(text.data(), text.size());
}

// The type byte of each alternative, in the variant's order.
constexpr uint8_t kTypeOf[] = {kNull,      kTrue,      kInt32,       kInt64, kFloat64, kString,     kUint8List,
                               kInt32List, kInt64List, kFloat64List, kList,  kMap,     kFloat32List};
// kTypeOf is indexed by the variant's alternative index, so its order must follow
// EncodableValueVariant; the entry for bool is never used, since WriteValue picks kTrue or kFalse
// itself.
static_assert(std::size(kTypeOf) == std::variant_size_v<EncodableValueVariant>);

template <typename T>
bool ReadTypedList(ByteReader& reader, EncodableValue& value) {
  size_t count = 0;
  // Holds is checked before the vector is sized, so a count far beyond the remaining bytes fails
  // without allocating that many elements.
  if (!reader.Size(count) || !reader.Align(sizeof(T)) || !reader.Holds(count, sizeof(T))) return false;
  std::vector<T> values(count);
  if (!reader.Bytes(values.data(), count * sizeof(T))) return false;
  value = std::move(values);
  return true;
}

template <typename T>
bool ReadNumber(ByteReader& reader, EncodableValue& value) {
  T number{};
  // Read unaligned; for a double, ReadValueAt aligns to 8 before calling this.
  if (!reader.Bytes(&number, sizeof number)) return false;
  value = number;
  return true;
}

bool ReadString(ByteReader& reader, EncodableValue& value) {
  size_t size = 0;
  // Checked with one byte per character before the string is allocated, for the same reason as
  // typed lists.
  if (!reader.Size(size) || !reader.Holds(size, 1)) return false;
  std::string text(size, '\0');
  if (!reader.Bytes(text.data(), size)) return false;
  value = std::move(text);
  return true;
}

// Declared ahead because lists and maps read their elements through it recursively.
bool ReadValueAt(ByteReader& reader, EncodableValue& value, int depth);

bool ReadList(ByteReader& reader, EncodableValue& value, int depth) {
  size_t count = 0;
  if (!reader.Size(count) || !reader.Holds(count, 1)) return false;  // each element takes a byte at least
  EncodableList list(count);
  for (EncodableValue& element : list) {
    if (!ReadValueAt(reader, element, depth + 1)) return false;
  }
  value = std::move(list);
  return true;
}

bool ReadMap(ByteReader& reader, EncodableValue& value, int depth) {
  size_t count = 0;
  // Each entry needs at least two bytes, the key's and the value's type bytes, so the count is
  // bounded by half the remaining bytes.
  if (!reader.Size(count) || !reader.Holds(count, 2)) return false;
  EncodableMap map;
  for (size_t i = 0; i < count; ++i) {
    EncodableValue key;
    EncodableValue entry;
    if (!ReadValueAt(reader, key, depth + 1) || !ReadValueAt(reader, entry, depth + 1)) return false;
    map.insert_or_assign(std::move(key), std::move(entry));  // a repeated key: the last one holds, as in Dart
  }
  value = std::move(map);
  return true;
}

bool ReadValueAt(ByteReader& reader, EncodableValue& value, int depth) {
  uint8_t type = 0;
  // The top value is at depth 0 and every list or map level adds one, so nesting deeper than
  // kMaxDepth fails instead of recursing without bound.
  if (depth > StandardMessageCodec::kMaxDepth || !reader.Byte(type)) return false;
  switch (type) {
    case kNull: value = EncodableValue(); return true;
    case kTrue: value = true; return true;
    case kFalse: value = false; return true;
    case kInt32: return ReadNumber<int32_t>(reader, value);
    case kInt64: return ReadNumber<int64_t>(reader, value);
    // Doubles are aligned to 8 from the message's first byte, matching the padding WriteValue
    // adds.
    case kFloat64: return reader.Align(8) && ReadNumber<double>(reader, value);
    // A large integer falls through to the string reader and arrives as a std::string value.
    case kLargeInt:
    case kString: return ReadString(reader, value);
    case kUint8List: return ReadTypedList<uint8_t>(reader, value);
    case kInt32List: return ReadTypedList<int32_t>(reader, value);
    case kInt64List: return ReadTypedList<int64_t>(reader, value);
    case kFloat64List: return ReadTypedList<double>(reader, value);
    case kFloat32List: return ReadTypedList<float>(reader, value);
    case kList: return ReadList(reader, value, depth);
    case kMap: return ReadMap(reader, value, depth);
    // Any other type byte, including every value above 14, is malformed.
    default: return false;
  }
}

}  // namespace

void ByteWriter::Bytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  // With size 0 nothing is inserted, so `data` may then be an empty vector's data().
  if (size > 0) out_.insert(out_.end(), bytes, bytes + size);
}

void ByteWriter::Size(size_t size) {
  // Example: 253 takes one byte; 254 takes the marker 254 and a uint16, three bytes; 70000 takes
  // the marker 255 and a uint32, five bytes.
  if (size < 254) {
    Byte(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    Byte(254);
    WriteNumber(*this, static_cast<uint16_t>(size));
  } else {
    Byte(255);
    WriteNumber(*this, static_cast<uint32_t>(size));
  }
}

// The offset is the output's size, so alignment counts from the message's first byte; `alignment`
// must not be zero.
void ByteWriter::Align(size_t alignment) {
  while (out_.size() % alignment != 0) Byte(0);
}

bool ByteReader::Byte(uint8_t& value) { return Bytes(&value, 1); }

bool ByteReader::Bytes(void* out, size_t size) {
  // A read past the end fails and leaves the position unchanged, so no partial copy happens.
  if (size > Remaining()) return false;
  if (size > 0) std::memcpy(out, data_ + position_, size);
  position_ += size;
  return true;
}

bool ByteReader::Size(size_t& size) {
  uint8_t first = 0;
  if (!Byte(first)) return false;
  // The reverse of ByteWriter::Size: below 254 the byte is the size, 254 announces a uint16.
  if (first < 254) {
    size = first;
    return true;
  }
  if (first == 254) {
    uint16_t wide = 0;
    if (!Bytes(&wide, sizeof wide)) return false;
    size = wide;
    return true;
  }
  // Only the marker 255 is left, which announces a uint32.
  uint32_t wide = 0;
  if (!Bytes(&wide, sizeof wide)) return false;
  size = wide;
  return true;
}

bool ByteReader::Align(size_t alignment) {
  // Example: at position 5 with alignment 8 the padding is (8 - 5) % 8 = 3, reaching 8; at
  // position 8 it is (8 - 0) % 8 = 0.
  const size_t padding = (alignment - position_ % alignment) % alignment;
  // Padding bytes must be present but their contents are not checked.
  if (padding > Remaining()) return false;
  position_ += padding;
  return true;
}

void WriteValue(ByteWriter& writer, const EncodableValue& value) {
  const auto* flag = std::get_if<bool>(&value);
  // bool has one variant alternative but two type bytes, so it is chosen from the value; every
  // other alternative maps through kTypeOf.
  writer.Byte(flag != nullptr ? static_cast<uint8_t>(*flag ? kTrue : kFalse) : kTypeOf[value.index()]);
  std::visit(
      [&writer](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          WriteNumber(writer, item);
        } else if constexpr (std::is_same_v<T, double>) {
          writer.Align(8);
          WriteNumber(writer, item);
        } else if constexpr (std::is_same_v<T, std::string>) {
          WriteString(writer, item);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          writer.Size(item.size());
          for (const EncodableValue& element : item) WriteValue(writer, element);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          writer.Size(item.size());
          for (const auto& [key, entry] : item) {
            WriteValue(writer, key);
            WriteValue(writer, entry);
          }
        } else if constexpr (!std::is_same_v<T, std::monostate> && !std::is_same_v<T, bool>) {
          WriteTypedList(writer, item);
        }
      },
      static_cast<const EncodableValueVariant&>(value));
}

// Every read starts at depth 0, which bounds nesting for each message.
bool ReadValue(ByteReader& reader, EncodableValue& value) { return ReadValueAt(reader, value, 0); }

bool ReadEnvelope(const uint8_t* bytes, size_t size, Envelope& envelope) {
  // The envelope is reset first, so no field from a previous use survives a failure or a shorter
  // envelope.
  envelope = {};
  // An empty reply is the not-implemented answer and is well formed.
  if (size == 0) return true;
  ByteReader reader(bytes, size);
  uint8_t kind = 0;
  // The result is not checked because `size` is at least 1 here, so the first byte is always
  // there.
  reader.Byte(kind);
  if (kind == 0) {
    envelope.kind = Envelope::Kind::kSuccess;
    // A success holds exactly one value; any trailing byte makes it malformed.
    return ReadValue(reader, envelope.value) && reader.AtEnd();
  }
  EncodableValue code;
  EncodableValue message;
  EncodableValue trace;
  // An error is 1, then code, message and details, plus a trace only if bytes remain; anything
  // after the trace, or any other first byte, is malformed.
  if (kind != 1 || !ReadValue(reader, code) || !ReadValue(reader, message) || !ReadValue(reader, envelope.value) ||
      (!reader.AtEnd() && (!ReadValue(reader, trace) || !reader.AtEnd()))) {
    return false;
  }
  const auto* codeText = std::get_if<std::string>(&code);
  const auto* messageText = std::get_if<std::string>(&message);
  const bool traceValid = trace.IsNull() || std::holds_alternative<std::string>(trace);
  // The code must be a string, the message a string or null, the trace null or a string; the
  // details may be any value.
  if (codeText == nullptr || (messageText == nullptr && !message.IsNull()) || !traceValid) return false;
  envelope.kind = Envelope::Kind::kError;
  envelope.code = *codeText;
  // A null message leaves `message` empty, distinct from an empty string.
  if (messageText != nullptr) envelope.message = *messageText;
  return true;
}

}  // namespace flutter::internal
