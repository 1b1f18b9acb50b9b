// A folder of the sample host run's own under the temporary folder, for the files it makes.
#include "RunFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>

#include <stdlib.h>

// Leaves path_ empty and failure_ set when either step fails, so Write can report why instead of
// the constructor throwing.
RunFolder::RunFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) {
    failure_ = error.message();
    return;
  }
  std::string pattern = (temp / "zelkorsdk-sample-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the writable buffer and creates the folder with
  // access for its owner only; the filled-in name is then kept as the path.
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = std::strerror(errno);
    return;
  }
  path_ = pattern;
}

RunFolder::~RunFolder() {
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

std::optional<std::string> RunFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  if (path_.empty()) {
    std::cerr << "error: cannot make a folder of this run's own under the temporary folder: " << failure_ << "\n";
    return std::nullopt;
  }
  const std::string file = (path_ / name).string();
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check lets a failed final flush count as a failed write.
  out.close();
  if (!out) {
    std::cerr << "error: cannot write " << file << "\n";
    return std::nullopt;
  }
  return file;
}
