// The bootloader password from its configuration file.
#include "BSLPassword.h"

#include <cctype>
#include <optional>
#include <string>

#include <yaml-cpp/yaml.h>

#include "ConfigFile.h"
#include "Logger.h"

namespace {

constexpr const char* kKey = "bslPassword";

// 32 bytes of 0xFF, returned whenever no valid password is read.
BSLPassword DefaultPassword() {
  BSLPassword password;
  password.fill(0xFF);
  return password;
}

// Either case is accepted, so 'b' and 'B' both give 11; any other character gives -1.
int HexDigit(char digit) {
  if (std::isdigit(static_cast<unsigned char>(digit))) return digit - '0';
  const int lower = std::tolower(static_cast<unsigned char>(digit));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::optional<BSLPassword> Decode(const std::string& text) {
  BSLPassword password{};
  // Exactly 64 digits are required, with no spaces, prefix or separators.
  if (text.size() != 2 * password.size()) return std::nullopt;
  for (std::size_t i = 0; i < password.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Each pair reads high digit first, so "3f" gives 0x3F.
    password[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return password;
}

// The key's text; none when absent; throws YAML::Exception for a malformed file or a value that is not text.
std::optional<std::string> ReadKey(const std::string& path) {
  const YAML::Node root = YAML::LoadFile(path);
  // A file whose root is not a map counts as having no key.
  if (!root.IsMap()) return std::nullopt;
  const YAML::Node value = root[kKey];
  if (!value.IsDefined() || value.IsNull()) return std::nullopt;
  return value.as<std::string>();
}

}  // namespace

BSLPassword ReadBSLPassword(LogSite site) {
  const std::string path = FirstRegularFile(GetConfigFileCandidates("ZkBSLMode"));
  if (path.empty()) {
    LogInfoAt(site, "No ZkBSLMode.yaml found, using the default password");
    return DefaultPassword();
  }
  std::optional<std::string> text;
  bool malformed = false;
  try {
    text = ReadKey(path);
  } catch (const YAML::Exception&) {
    malformed = true;
  }
  // An absent key gives the default without a line; a malformed file or a value other than 64 hex
  // digits gets one error line that never shows the value.
  if (!malformed && !text) return DefaultPassword();
  const std::optional<BSLPassword> password = malformed ? std::nullopt : Decode(*text);
  if (!password) {
    LogErrorAt(site, "Malformed {} in {}, the default password is used.", kKey, path);
    return DefaultPassword();
  }
  return *password;
}
