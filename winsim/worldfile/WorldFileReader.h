// Reading a world file's JSON nodes, with the place of every fault in the error text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include <guiddef.h>
#include <winsim/WorldError.h>

namespace winsim {

using Json = rapidjson::Value;

// "{01234567-89AB-CDEF-0123-456789ABCDEF}"; false when the text is not one.
bool ParseGuid(const std::string& text, GUID& guid);

// Reads one JSON node; `where` is its place in the document ("cameras[1].usb.port") for error texts. Each device
// class reads its own part of a world file through it. The caller serialises.
class WorldFileReader {
 public:
  WorldFileReader(const Json& node, std::string source, std::string where)
      : node_(node), source_(std::move(source)), where_(std::move(where)) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw WorldError(source_ + ": " + (where_.empty() ? "document" : where_) + ": " + what);
  }

  bool IsNull() const { return node_.IsNull(); }
  bool Has(const char* name) const { return node_.IsObject() && node_.HasMember(name); }
  WorldFileReader Member(const char* name) const {
    if (!node_.IsObject()) Fail("expected an object");
    if (!node_.HasMember(name)) Fail(std::string("missing \"") + name + "\"");
    return WorldFileReader(node_[name], source_, where_.empty() ? name : where_ + "." + name);
  }
  std::vector<WorldFileReader> Items() const {
    if (!node_.IsArray()) Fail("expected an array");
    std::vector<WorldFileReader> items;
    for (rapidjson::SizeType i = 0; i < node_.Size(); ++i) {
      items.emplace_back(node_[i], source_, where_ + "[" + std::to_string(i) + "]");
    }
    return items;
  }
  void CheckMembers(std::initializer_list<const char*> known) const { CheckMembers(std::vector<const char*>(known)); }
  void CheckMembers(const std::vector<const char*>& known) const {
    if (!node_.IsObject()) Fail("expected an object");
    for (const auto& member : node_.GetObject()) {
      const std::string name = member.name.GetString();
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; })) {
        Fail("unknown member \"" + name + "\"");
      }
    }
  }

  std::string String() const {
    if (!node_.IsString()) Fail("expected a text");
    return std::string(node_.GetString(), node_.GetStringLength());
  }
  // UTF-8 text as UTF-16 units (surrogate pairs above U+FFFF), as the platform's wide text holds it.
  std::wstring WideString() const;
  GUID Guid() const {
    GUID guid{};
    if (!ParseGuid(String(), guid)) Fail("expected a GUID text");
    return guid;
  }
  uint64_t Unsigned(uint64_t max) const {
    uint64_t value = 0;
    if (node_.IsUint64()) {
      value = node_.GetUint64();
    } else if (node_.IsString() && ParseHex(String(), value)) {
    } else {
      Fail("expected an unsigned number or \"0x...\" text");
    }
    if (value > max) Fail("value " + std::to_string(value) + " is above " + std::to_string(max));
    return value;
  }
  int64_t Signed(int64_t min, int64_t max) const {
    if (!node_.IsInt64()) Fail("expected an integer");
    const int64_t value = node_.GetInt64();
    if (value < min || value > max) {
      Fail("value " + std::to_string(value) + " is outside " + std::to_string(min) + ".." + std::to_string(max));
    }
    return value;
  }
  double Double() const {
    if (!node_.IsNumber()) Fail("expected a number");
    return node_.GetDouble();
  }
  bool Bool() const {
    if (!node_.IsBool()) Fail("expected true or false");
    return node_.GetBool();
  }

 private:
  static bool ParseHex(const std::string& text, uint64_t& value) {
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str() + 2, &end, 16);
    return *end == '\0';
  }

  const Json& node_;
  std::string source_;
  std::string where_;
};

}  // namespace winsim
