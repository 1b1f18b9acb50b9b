// Reading a file named by the application, regular files only.
#include "RegularFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Read through the stream rather than through its buffer: the stream turns a failed read into its bad state.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
  if (!IsRegularFile(path)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  std::vector<uint8_t> read;
  char chunk[4096];
  do {
    file.read(chunk, sizeof chunk);
    read.insert(read.end(), chunk, chunk + file.gcount());
  } while (file);
  if (file.bad()) return false;
  bytes = std::move(read);
  return true;
}
