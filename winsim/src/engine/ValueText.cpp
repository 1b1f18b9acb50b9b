// Values as a Dart application builds them, and readable texts of values, replies and faults.
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>

#include <winsim/HostApp.h>

namespace winsim {

namespace dart {

// Picks the narrower integer when the value fits, so 5 becomes int32_t 5, while 2147483648, one
// past the int32 maximum, becomes int64_t.
flutter::EncodableValue Int(int64_t value) {
  const bool fits = value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
  return fits ? flutter::EncodableValue(static_cast<int32_t>(value)) : flutter::EncodableValue(value);
}
flutter::EncodableValue Double(double value) { return flutter::EncodableValue(value); }
flutter::EncodableValue Bool(bool value) { return flutter::EncodableValue(value); }
flutter::EncodableValue String(std::string text) { return flutter::EncodableValue(std::move(text)); }
flutter::EncodableValue Null() { return flutter::EncodableValue(); }
flutter::EncodableValue Bytes(std::vector<uint8_t> bytes) { return flutter::EncodableValue(std::move(bytes)); }
flutter::EncodableValue Int32List(std::vector<int32_t> values) { return flutter::EncodableValue(std::move(values)); }
flutter::EncodableValue Int64List(std::vector<int64_t> values) { return flutter::EncodableValue(std::move(values)); }
flutter::EncodableValue Float32List(std::vector<float> values) { return flutter::EncodableValue(std::move(values)); }
flutter::EncodableValue Float64List(std::vector<double> values) { return flutter::EncodableValue(std::move(values)); }
// Builds a nested list; for example, List({Int(1), String("a")}) shows as [1, "a"] in ToText.
flutter::EncodableValue List(std::initializer_list<flutter::EncodableValue> values) {
  return flutter::EncodableValue(flutter::EncodableList(values));
}
// Map keys are EncodableValues, so strings, numbers or other values can serve as keys.
flutter::EncodableValue Map(
    std::initializer_list<std::pair<const flutter::EncodableValue, flutter::EncodableValue>> entries) {
  return flutter::EncodableValue(flutter::EncodableMap(entries));
}

}  // namespace dart

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      // The unsigned char test keeps bytes of 0x80 and above out of this branch, so only 0 to 31
      // reach here, and the six characters plus terminator fit the buffer.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double value) {
  char text[32];
  // Seventeen significant digits print any double so that it reads back exactly: 0.1 gives
  // 0.10000000000000001 and 1.0 gives 1.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

template <typename T>
std::string TypedList(const char* name, const std::vector<T>& values) {
  // An Int32List of 1 and 2 shows as Int32List[1, 2]. A Uint8List element prints as a number, not
  // a character, because std::to_string promotes it to int.
  std::string out = std::string(name) + "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    // Float elements are promoted to double for Number, so 0.1f shows as 0.10000000149011612.
    if constexpr (std::is_floating_point_v<T>) {
      out += Number(values[i]);
    } else {
      out += std::to_string(values[i]);
    }
  }
  return out + "]";
}

}  // namespace

std::string ToText(const flutter::EncodableValue& value) {
  // Visits the underlying variant directly, with one branch per alternative type and the final
  // branch handling maps.
  return std::visit(
      [](const auto& item) -> std::string {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          return item ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
          return std::to_string(item);
        } else if constexpr (std::is_same_v<T, double>) {
          return Number(item);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Quoted(item);
        } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
          return TypedList("Uint8List", item);
        } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
          return TypedList("Int32List", item);
        } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
          return TypedList("Int64List", item);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          return TypedList("Float64List", item);
        } else if constexpr (std::is_same_v<T, std::vector<float>>) {
          return TypedList("Float32List", item);
        } else if constexpr (std::is_same_v<T, flutter::EncodableList>) {
          std::string out = "[";
          // Elements are rendered recursively; for example, a list of 1 and null shows as [1,
          // null].
          for (size_t i = 0; i < item.size(); ++i) out += (i > 0 ? ", " : "") + ToText(item[i]);
          return out + "]";
        } else {
          std::string out = "{";
          for (const auto& [key, entry] : item)
            out += (out.size() > 1 ? ", " : "") + ToText(key) + ": " + ToText(entry);
          return out + "}";
        }
      },
      static_cast<const flutter::internal::EncodableValueVariant&>(value));
}

std::string ToText(const HostReply& reply) {
  using Kind = HostReply::Kind;
  // Built for every kind but returned only for kError. A missing message shows as null, so a reply
  // with code "bad", no message and a null value reads Error("bad", null, null).
  const std::string error = "Error(" + Quoted(reply.code) + ", " + (reply.message ? Quoted(*reply.message) : "null") +
                            ", " + ToText(reply.value) + ")";
  // Each kind has a fixed name; the value and error details appear only for kSuccess and kError.
  switch (reply.kind) {
    case Kind::kSuccess: return "Success(" + ToText(reply.value) + ")";
    case Kind::kError: return error;
    case Kind::kNotImplemented: return "NotImplemented";
    case Kind::kNoHandler: return "NoHandler";
    case Kind::kNoReply: return "NoReply";
    case Kind::kTwoReplies: return "TwoReplies";
    case Kind::kMalformed: return "Malformed";
    case Kind::kStopped: return "Stopped";
    case Kind::kTimedOut: return "TimedOut";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string ToText(EngineFault fault) {
  switch (fault) {
    case EngineFault::kSecondReply: return "second reply";
    case EngineFault::kNoReply: return "no reply";
    case EngineFault::kReplyOffPlatformThread: return "reply off the platform thread";
    case EngineFault::kInvokeOffPlatformThread: return "method invoked off the platform thread";
    case EngineFault::kMalformedEvent: return "malformed invoked method";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

}  // namespace winsim
