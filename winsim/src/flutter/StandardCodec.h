// The standard format's values on a byte stream: the type byte, sizes, alignment counted from the message's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <flutter/encodable_value.h>

namespace flutter::internal {

// Appends to a message. The caller serialises.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Byte(uint8_t value) { out_.push_back(value); }
  void Bytes(const void* data, size_t size);
  // One byte below 254; 254 and a uint16; 255 and a uint32.
  void Size(size_t size);
  // Zero bytes up to a multiple of `alignment` counted from the message's first byte.
  void Align(size_t alignment);

 private:
  std::vector<uint8_t>& out_;
};

// Reads a message; every read is checked against its end. The caller serialises.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Byte(uint8_t& value);
  bool Bytes(void* out, size_t size);
  bool Size(size_t& size);
  bool Align(size_t alignment);
  // Whether `count` items of `itemSize` bytes can still follow.
  bool Holds(size_t count, size_t itemSize) const { return itemSize == 0 || count <= Remaining() / itemSize; }
  size_t Remaining() const { return size_ - position_; }
  bool AtEnd() const { return position_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

void WriteValue(ByteWriter& writer, const EncodableValue& value);
// False, `value` unspecified, for malformed input: truncation, an unknown type byte, a size past the end, nesting
// deeper than StandardMessageCodec::kMaxDepth.
bool ReadValue(ByteReader& reader, EncodableValue& value);

// A reply envelope: empty (not implemented), success with its value, or error with code, message (null or text)
// and details; from Dart an error may end with a stack trace (null or text), which is read and left out.
struct Envelope {
  enum class Kind { kNotImplemented, kSuccess, kError };
  Kind kind = Kind::kNotImplemented;
  EncodableValue value;  // the success value or the error's details
  std::string code;
  std::optional<std::string> message;
};
// False for a malformed envelope.
bool ReadEnvelope(const uint8_t* bytes, size_t size, Envelope& envelope);

}  // namespace flutter::internal
