// The input of a fuzz target whose reader takes a path: one file per process, so parallel fuzzing jobs do not share
// it, removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

class FuzzInputFile {
 public:
  explicit FuzzInputFile(const std::string& stem)
      : path_((std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()))).string()) {}
  ~FuzzInputFile() {
    std::error_code error;
    std::filesystem::remove(path_, error);
  }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  const std::string& Write(const uint8_t* data, size_t size) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path_;
  }

 private:
  std::string path_;
};
