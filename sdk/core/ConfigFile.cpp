// Configuration search path and the INI-like reader.
#include "ConfigFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include <windows.h>

#include "Logger.h"

namespace {

constexpr const char* kEnvironmentVariable = "ZELKORSDK_CONFIG_PATH";
// Concatenated straight onto the file name, so its value must carry its own trailing separator.
constexpr const char* kInstallFolder = ZK_INSTALL_CONFIG_DIR;
constexpr const char* kEntrySeparator = " = ";

// Built on the first call; its keys are the only config types GetConfigFileCandidates accepts.
const std::unordered_map<std::string, std::string>& ConfigFileNames() {
  static const std::unordered_map<std::string, std::string> names = {
      {"ZkConfig", "ZkConfig.conf"}, {"ZkExposure", "ZkExposure.yaml"}, {"ZkBSLMode", "ZkBSLMode.yaml"}};
  return names;
}

// Reads one line as a text stream does: a CR right before the LF is dropped.
bool ReadTextLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // eof is set only when the last line had no LF, so a CR there is kept: "a\r\n" gives "a", but a
  // final "a\r" stays "a\r".
  const bool endedByLineFeed = !in.eof();
  if (endedByLineFeed && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Callers must pass a non-empty line; LoadConfigFile skips empty lines before calling this.
bool IsSectionLine(const std::string& line) { return line.front() == '[' && line.back() == ']'; }

}  // namespace

std::vector<std::string> GetConfigFileCandidates(std::string configType) {
  const char* folder = std::getenv(kEnvironmentVariable);
  const auto name = ConfigFileNames().find(configType);
  if (name == ConfigFileNames().end()) {
    LogWarn("Unknown config type: {}", configType);
    return {};
  }
  const std::string& fileName = name->second;
  std::vector<std::string> candidates;
  // Search order is the environment folder when it is set, then config/ under the working
  // directory, the executable's folder, the bare name in the working directory, and last the
  // install folder.
  if (folder != nullptr) candidates.push_back(std::string(folder) + "/" + fileName);
  candidates.push_back("config/" + fileName);
  candidates.push_back(GetExecutableDirectory() + "/" + fileName);
  candidates.push_back(fileName);
  candidates.push_back(kInstallFolder + fileName);
  return candidates;
}

std::string FirstRegularFile(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // The error_code overload makes an unreadable path count as not found instead of throwing.
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return {};
}

std::string FindConfigFile(const std::vector<std::string>& candidates) {
  std::string found = FirstRegularFile(candidates);
  if (!found.empty()) return found;
  std::string joined;
  for (std::size_t i = 0; i < candidates.size(); ++i) joined += (i == 0 ? "" : ", ") + candidates[i];
  LogError("Config file not found at: {}", joined);
  return {};
}

std::string GetExecutableDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string executable(path);
  const std::size_t separator = executable.find_last_of("\\/");
  // A path with no separator is returned whole.
  return separator == std::string::npos ? executable : executable.substr(0, separator);
}

int LoadConfigFile(const std::string& path, ConfigMap& config) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    LogError("Failed to get Config file");
    return -1;
  }
  // Binary mode keeps each CR so that ReadTextLine can drop it.
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open() || std::filesystem::is_directory(path, error)) {
    LogError("Failed to open the Config file");
    return -1;
  }
  std::string section;
  std::string line;
  while (ReadTextLine(file, line)) {
    // Lines starting with '/' are comments.
    if (line.empty() || line.front() == '/') continue;
    if (IsSectionLine(line)) {
      // "[camera]" makes "camera" the section for the entries below it; entries before any header
      // go to the section "".
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const std::size_t separator = line.find(kEntrySeparator);
    if (line.size() < 3 || separator == std::string::npos) continue;
    // The separator is three characters long: "fps = 30,60" gives key "fps" and values {"30",
    // "60"}.
    const std::vector<std::string> values = SplitString(line.substr(separator + 3), ',');
    // "key = " leaves no values and is skipped, so it creates no section either.
    if (!values.empty()) config.Append(section, line.substr(0, separator), values);
  }
  LogDebug("Success to get the Config Map");
  return 0;
}

std::vector<std::string> SplitString(std::string text, char delimiter) {
  std::istringstream stream(std::move(text));
  std::vector<std::string> pieces;
  std::string piece;
  while (std::getline(stream, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}
