// The sensor-configuration decoder: family, register records, field values and the camera-profile members.
#include "ZkSensorConfigDecoder.h"

#include <array>
#include <cmath>

#include <fmt/format.h>
#include <rapidjson/document.h>

#include "core/ConfigFile.h"

namespace {

// The chunk size of the decoder's pool allocator: every string and member of a built document is
// carved from chunks of 64 KiB.
constexpr std::size_t kAllocatorChunk = 64 * 1024;

using ModeTable = std::vector<uint64_t>;

// A mode field's decoded value is the position of its raw code in its list, found by MapModeValue.
// E.g. ExposureMode raw 0x000C becomes 1, while an unlisted raw code such as 5 stays 5.
const std::unordered_map<std::string, ModeTable>& ModeTables() {
  static const std::unordered_map<std::string, ModeTable> tables = {
      {"WhiteBalanceMode", {0x0007, 0x000F}},
      {"ExposureMode", {0x0000, 0x000C, 0x0009}},
      {"SpecialEffectMode", {0x0000, 0x0003, 0x0006, 0x0007, 0x000F}},
      {"FlickMode", {0x0000, 0x3201, 0x3C01, 0x000E}},
  };
  return tables;
}

// How a fixed-point field reads: its form, and the offset layout B stores it raised by (none at its layout-A word).
enum class FixedForm { kSigned412, kUnsigned88, kSigned88 };
// offset is in whole units of the field's value. A rule with offset 0 is never raised, and
// layoutAWord is the one address where an offset rule is read unraised.
struct FixedRule {
  FixedForm form;
  int offset;
  uint16_t layoutAWord;
};

// A name listed here is decoded as fixed point whatever its group, ahead of every other rule in
// DecodeField.
const std::unordered_map<std::string, FixedRule>& FixedRules() {
  static const std::unordered_map<std::string, FixedRule> rules = {
      {"Brightness", {FixedForm::kSigned412, 1, 0x7000}}, {"Contrast", {FixedForm::kSigned412, 5, 0x7002}},
      {"Saturation", {FixedForm::kSigned412, 0, 0}},      {"Gamma", {FixedForm::kSigned412, 0, 0}},
      {"Denoise", {FixedForm::kSigned412, 2, 0x700C}},    {"Sharpness", {FixedForm::kSigned412, 2, 0x7010}},
      {"Zoom", {FixedForm::kUnsigned88, 0, 0}},           {"Pan", {FixedForm::kUnsigned88, 0, 0}},
      {"Tilt", {FixedForm::kUnsigned88, 0, 0}},           {"BacklightCompensation", {FixedForm::kSigned88, 15, 0x501A}},
  };
  return rules;
}

double Signed412(uint16_t b) {
  // The top 4 bits are a two's-complement integer and the low 12 a positive fraction in 4096ths:
  // 0x1800 reads 1.5, 0xF000 reads -1.0, and 0xF800 reads -1 + 0.5 = -0.5.
  const int whole = b >> 12;
  return (whole >= 8 ? whole - 16 : whole) + (b & 0x0FFF) / 4096.0;
}

// The integer part is negative only above 128, as the module's own getter reads it.
double Signed88(uint16_t b) {
  // E.g. 0xFF80 reads -1 + 128/256 = -0.5, while 0x8000 reads +128.
  const int whole = b >> 8;
  return (whole > 128 ? whole - 256 : whole) + (b & 0x00FF) / 256.0;
}

// E.g. 0x0180 reads 1 + 128/256 = 1.5.
double Unsigned88(uint16_t b) { return (b >> 8) + (b & 0x00FF) / 256.0; }

// Tenths of `value`, rounded to hundredths first.
int64_t Tenths(double value) { return static_cast<int>(std::round(value * 100) / 100 * 10); }

// A width of 64 or more returns the value whole, since shifting a 64-bit 1 by 64 is undefined. A
// width of 0 gives 0.
uint64_t LowBits(uint64_t value, int width) { return width >= 64 ? value : value & ((uint64_t{1} << width) - 1); }

// The length of the UTF-8 sequence a byte leads; 0 for a byte that leads none.
std::size_t SequenceLength(uint8_t lead) {
  // Continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up lead no sequence; 0xC0 and 0xC1 could
  // only start overlong forms.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the `length` bytes at bytes[i] are one well-formed sequence: the second byte's range excludes overlong
// forms, surrogates and code points past U+10FFFF.
bool WellFormed(const std::string& bytes, std::size_t i, std::size_t length) {
  if (length == 0 || i + length > bytes.size()) return false;
  const auto lead = static_cast<uint8_t>(bytes[i]);
  const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(bytes[i + k]);
    // The second byte must fall in the lead's range, and each later byte only needs the 10xxxxxx
    // continuation form.
    if (k == 1 ? next < low || next > high : (next & 0xC0) != 0x80) return false;
  }
  return true;
}

// Valid UTF-8 sequences as they are; every other byte as the character of its code.
std::string ValidUtf8(const std::string& bytes) {
  // The result is always valid UTF-8. A byte that starts no well-formed sequence is always 0x80 or
  // above, and is re-encoded as the two-byte form of the code point equal to its value, e.g. a
  // lone 0xE9 becomes C3 A9.
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    const std::size_t length = SequenceLength(lead);
    if (WellFormed(bytes, i, length)) {
      text.append(bytes, i, length);
      i += length;
    } else {
      text += static_cast<char>(0xC0 | lead >> 6);
      text += static_cast<char>(0x80 | (lead & 0x3F));
      ++i;
    }
  }
  return text;
}

// The bytes before the first zero byte, all of them when none is.
std::string UpToZero(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

// The pool lives inside the decoder, so no document built with it may be used after the decoder is
// destroyed.
ZkSensorConfigDecoder::ZkSensorConfigDecoder()
    : allocator(std::make_unique<rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>>(kAllocatorChunk)) {}

ZkSensorConfigDecoder::~ZkSensorConfigDecoder() = default;

// `index` is not cleared. Fields are appended per word in group order, then in each map's
// iteration order, with their widths narrowed to int.
void ZkSensorConfigDecoder::GroupFieldsByAddress(const FieldGroups& groups, FieldIndex& index) {
  for (const auto& [group, map] : groups) {
    for (const auto& [name, spec] : *map) {
      index[spec.word].push_back({group, name, spec.topBit, static_cast<int>(spec.width)});
    }
  }
}

// The first name of each pair becomes a top-level member of the decoded document; "CameraInfo"
// exists only in layout B.
ZkSensorConfigDecoder::FieldGroups ZkSensorConfigDecoder::GroupsOfFamily(const std::string& family) {
  if (family == "UCA") {
    return {{"CameraProfile", &CameraProfileFieldMapA},
            {"ISPProfiles", &ISPProfilesFieldMapA},
            {"ISPHeader", &ISPHeaderFieldMapA}};
  }
  if (family == "KORA" || family == "KORC" || family == "UCB" || family == "UCC") {
    return {{"CameraInfo", &CameraInfoFieldMap},
            {"CameraProfile", &CameraProfileFieldMapB},
            {"ISPProfiles", &ISPProfilesFieldMapB},
            {"ISPHeader", &ISPHeaderFieldMapB}};
  }
  return {};
}

// Reads the configuration anew on each call; with no file found the map stays empty and the result
// is "". The break leaves only the product loop, so later sections still override an earlier
// match. An empty product entry matches every device name.
std::string ZkSensorConfigDecoder::FindSensorType(std::string deviceName) {
  ConfigMap config;
  const std::string path = FindConfigFile(GetConfigFileCandidates("ZkConfig"));
  if (!path.empty()) LoadConfigFile(path, config);
  std::string result;
  for (const std::string& section : config.Sections()) {
    for (const std::string& product : config.Get(section, "products")) {
      if (product.empty() || deviceName.find(product) != std::string::npos) {
        result = section;
        break;
      }
    }
  }
  return result;
}

void ZkSensorConfigDecoder::ReadRegisterPairs(std::istream& in) {
  std::array<char, 2> reg = {};
  std::array<char, 2> value = {};
  // Each record is four bytes: the register address low byte first, then the value high byte
  // first, so bytes 10 70 12 34 set word 0x7010 to 0x1234. A trailing record of fewer than four
  // bytes is dropped, and words from earlier calls are kept.
  while (in.read(reg.data(), reg.size()) && in.read(value.data(), value.size())) {
    const auto address = static_cast<uint16_t>(static_cast<uint8_t>(reg[0]) | static_cast<uint8_t>(reg[1]) << 8);
    words[address] = static_cast<uint16_t>(static_cast<uint8_t>(value[0]) << 8 | static_cast<uint8_t>(value[1]));
  }
}

// Words read by earlier calls on this decoder remain and feed this document too. The index is
// unordered, so members arrive in hash order, not address order. A group's object is made on its
// first field, and "MIPIFreq" goes to the top level while its group is still created, empty if it
// has no other field.
void ZkSensorConfigDecoder::BuildJson(rapidjson::Document& document, std::istream& in, const FieldIndex& index) {
  document.SetObject();
  ReadRegisterPairs(in);
  for (const auto& [word, fields] : index) {
    for (const FieldRef& field : fields) {
      if (!document.HasMember(field.group.c_str())) {
        document.AddMember(Text(field.group), rapidjson::Value(rapidjson::kObjectType), *allocator);
      }
      rapidjson::Value value = DecodeField(static_cast<uint16_t>(word), field);
      if (field.name == "MIPIFreq") {
        document.AddMember("MIPIFreq", value, *allocator);
      } else {
        document[field.group.c_str()].AddMember(Text(field.name), value, *allocator);
      }
    }
  }
  BuildProfileSkeleton(document);
}

uint16_t ZkSensorConfigDecoder::Word(uint32_t address) const {
  // Addresses past 0xFFFF arise from stepping across words near the top. They read 0, as do
  // registers no record set.
  if (address > 0xFFFF) return 0;
  const auto found = words.find(static_cast<uint16_t>(address));
  return found == words.end() ? 0 : found->second;
}

std::string ZkSensorConfigDecoder::ByteRun(uint16_t wordAddress, uint8_t topBit, std::size_t count) const {
  std::string bytes;
  // k counts bytes of a big-endian stream starting at the word: even k is a high byte, odd k a low
  // one. E.g. top bit 7, count 3 at word 0x0100 yields the low byte of 0x0100, then the high and
  // low bytes of 0x0102.
  for (std::size_t k = topBit == 15 ? 0 : 1; bytes.size() < count; ++k) {
    const uint16_t word = Word(wordAddress + 2 * static_cast<uint32_t>(k / 2));
    bytes += static_cast<char>(k % 2 == 0 ? word >> 8 : word & 0xFF);
  }
  return bytes;
}

rapidjson::Value ZkSensorConfigDecoder::DecodeField(uint16_t wordAddress, const FieldRef& field) {
  if (FixedRules().count(field.name) != 0) return ConvertFixedPoint(wordAddress, field);
  if (field.group == "ISPHeader") return DecodeHeaderField(wordAddress, field);
  const int m = field.topBit;
  const int n = field.width;
  // count is the number of words the field spans from its top bit. In one word the field is
  // shifted down to bit 0 and masked, so top bit 11, width 4 on 0x0A5F gives 0xA. Across words
  // they are joined high word first, unshifted when the width fills them exactly, as with top bit
  // 15, width 32.
  const int count = n <= m + 1 ? 1 : (n - m - 1) / 16 + 1;
  uint64_t raw = 0;
  if (count == 1) {
    raw = LowBits(Word(wordAddress) >> (m - n + 1), n);
  } else {
    raw = Word(wordAddress);
    for (int k = 1; k < count; ++k) raw = raw << 16 | Word(wordAddress + 2u * k);
    raw = LowBits(16 * count == n ? raw : raw >> (m + 1), n);
  }
  if (ModeTables().count(field.name) != 0) raw = MapModeValue(field.name, raw);
  // PixelFormat's code becomes the name ZkProfileConfig compares: 0x50 gives "UYVY", 1 gives
  // "MJPG", and anything else gives "NONE", which no format name equals.
  if (field.name == "PixelFormat") return Text(raw == 0x50 ? "UYVY" : raw == 1 ? "MJPG" : "NONE");
  return rapidjson::Value(static_cast<int64_t>(raw));
}

rapidjson::Value ZkSensorConfigDecoder::ConvertFixedPoint(uint16_t wordAddress, const FieldRef& field) {
  const FixedRule& rule = FixedRules().at(field.name);
  const int m = field.topBit;
  const int n = field.width;
  const auto b = static_cast<uint16_t>(LowBits(Word(wordAddress) >> (m - n + 1), n));
  // Only a rule with an offset, at a word other than its layout-A word, is raised.
  const bool raised = rule.offset != 0 && wordAddress != rule.layoutAWord;
  double value = 0;
  switch (rule.form) {
    // E.g. a raised Brightness stored as 0x8800 becomes 0x7800 and reads 7.5, whereas taking the
    // offset off after conversion would give -7.5 - 1 = -8.5. A stored word below the offset
    // wraps, so 0x0800 reads -0.5.
    case FixedForm::kSigned412:
      // The offset comes off the stored word, so raised values past 8 still read positive.
      value = Signed412(raised ? static_cast<uint16_t>(b - rule.offset * 4096) : b);
      break;
    case FixedForm::kUnsigned88: value = Unsigned88(b); break;
    // BacklightCompensation's offset of 15 comes off after conversion: 0x1000 in layout B reads 16
    // - 15 = 1.
    case FixedForm::kSigned88: value = Signed88(b) - (raised ? rule.offset : 0); break;
  }
  // Tenths truncates toward zero after rounding: 7.5 gives 75, and 0.123 gives 0.12, then 1.
  return rapidjson::Value(Tenths(value));
}

// Header fields are read as bytes, not bit fields. HeaderVersion is the word's high byte whatever
// its top bit, and the rest go through ByteRun.
rapidjson::Value ZkSensorConfigDecoder::DecodeHeaderField(uint16_t wordAddress, const FieldRef& field) {
  const std::string& name = field.name;
  if (name == "HeaderVersion") return rapidjson::Value(static_cast<int64_t>(Word(wordAddress) >> 8));
  if (name == "ContentLength") {
    const std::string b = ByteRun(wordAddress, field.topBit, 4);
    uint32_t length = 0;
    // ContentLength is little-endian: bytes 10 00 00 00 give 16.
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(b[i]);
    return rapidjson::Value(length);
  }
  if (name == "BuildDate") {
    const std::string b = ByteRun(wordAddress, field.topBit, 6);
    const auto at = [&](int i) { return static_cast<uint8_t>(b[i]); };
    // Each of the six bytes prints as a zero-padded decimal of at least two digits, e.g. 5 as 05.
    return Text(fmt::format("{:02d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", at(0), at(1), at(2), at(3), at(4), at(5)));
  }
  if (name == "ProfileCheck") {
    return Text(fmt::format("0x{:02x}", static_cast<uint8_t>(ByteRun(wordAddress, field.topBit, 1)[0])));
  }
  // Other 16-bit fields, HBFWVersion aside, are two-byte numbers; all remaining fields are byte
  // strings.
  if (field.width == 16 && name != "HBFWVersion") return FormatChecksum(wordAddress, field);
  return FormatVersion(wordAddress, field);
}

rapidjson::Value ZkSensorConfigDecoder::FormatChecksum(uint16_t wordAddress, const FieldRef& field) {
  const std::string b = ByteRun(wordAddress, field.topBit, 2);
  // The two bytes are little-endian: 34 12 gives 0x1234. That is shown as "0x1234" for the three
  // checksum names and as 4660 otherwise.
  const auto number = static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8);
  const std::string& name = field.name;
  if (name == "FixChecksum" || name == "ContentChecksum" || name == "TotalChecksum") {
    return Text(fmt::format("0x{:04x}", number));
  }
  return rapidjson::Value(static_cast<int64_t>(number));
}

rapidjson::Value ZkSensorConfigDecoder::FormatVersion(uint16_t wordAddress, const FieldRef& field) {
  // The field's width in whole bytes sets the run. HBFWVersion prints its first two bytes as
  // major.minor, e.g. 2 and 7 as "2.7", and SensorFuseID prints every byte as two hex digits.
  const std::string b = ByteRun(wordAddress, field.topBit, static_cast<std::size_t>(field.width / 8));
  if (field.name == "HBFWVersion") {
    return Text(fmt::format("{}.{}", static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1])));
  }
  if (field.name == "SensorFuseID") {
    std::string hex;
    for (const char byte : b) hex += fmt::format("{:02x}", static_cast<uint8_t>(byte));
    return Text(hex);
  }
  // The remaining strings end at the first zero byte and are made valid UTF-8 before entering the
  // document.
  return Text(ValidUtf8(UpToZero(b)));
}

rapidjson::Value ZkSensorConfigDecoder::Text(const std::string& text) {
  // This rapidjson constructor copies the text into the pool, so the value outlives the temporary
  // string it was made from.
  return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), *allocator);
}

uint64_t ZkSensorConfigDecoder::MapModeValue(std::string fieldName, uint64_t raw) {
  const auto table = ModeTables().find(fieldName);
  if (table == ModeTables().end()) return raw;
  for (std::size_t i = 0; i < table->second.size(); ++i) {
    if (table->second[i] == raw) return i;
  }
  return raw;
}

// Adds the members the field groups do not supply: a UVC set of zeros and the fixed names.
// ControlMode "ISP" makes ActivateProfileImageProcessing apply the decoded ISPProfiles, never
// these zeros. The names are static literals, so StringRef stores them without copying.
void ZkSensorConfigDecoder::BuildProfileSkeleton(rapidjson::Value& root) {
  rapidjson::Value uvc(rapidjson::kObjectType);
  for (const char* name :
       {"ExposureTime", "ExposureGain", "ExposureMode", "WhiteBalanceMode", "WhiteBalanceTemperature", "Brightness",
        "Contrast", "Hue", "Gamma", "Saturation", "Sharpness", "Zoom", "Pan", "Tilt", "BacklightCompensation"}) {
    uvc.AddMember(rapidjson::StringRef(name), 0, *allocator);
  }
  root.AddMember("UVCProfiles", uvc, *allocator);
  root.AddMember("ProfileName", "SensorConfig", *allocator);
  root.AddMember("ProductName", Text(ValidUtf8(productName)), *allocator);
  root.AddMember("GenerateDate", "", *allocator);
  root.AddMember("ControlMode", "ISP", *allocator);
  root.AddMember("ProfileVersion", "", *allocator);
}
