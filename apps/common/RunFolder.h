// A folder of the sample host run's own under the temporary folder, for the files it makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Made with mkdtemp, so no other run or user owns or changes what is written there; removed with what it holds
// when the object goes. The caller serialises.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Writes `bytes` to the file `name` in the folder: its path; none, after an error line, when the folder could not
  // be made or the file not written whole.
  std::optional<std::string> Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;  // empty when the folder could not be made
  std::string failure_;         // why, then
};
