// Reading a file named by the application, regular files only, within a bound.
#include "RegularFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "Logger.h"

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  // The error_code overload throws nothing: a missing path or a failed query answers false.
  return std::filesystem::is_regular_file(path, error);
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
  if (!IsRegularFile(path)) return std::nullopt;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return uint64_t{size};
}

namespace {

// Read through the stream rather than through its buffer: the stream turns a failed read into its bad state.
bool ReadAtMost(std::ifstream& file, uint64_t size, uint64_t bound, std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> read;
  read.reserve(size);
  char chunk[4096];
  do {
    // Asks for no more than bound + 1 bytes in all; e.g. bound 10 and a file grown to 12 gives a
    // first read of 11, which ends the loop and refuses the file.
    const uint64_t wanted = std::min<uint64_t>(sizeof chunk, bound + 1 - read.size());
    file.read(chunk, static_cast<std::streamsize>(wanted));
    read.insert(read.end(), chunk, chunk + file.gcount());
  } while (file && read.size() <= bound);
  // Reaching the end sets failbit as well as eofbit, which ends the loop; only badbit marks a read
  // that failed.
  if (file.bad() || read.size() > bound) return false;
  // `bytes` is assigned only here, so every refusal leaves it as it was.
  bytes = std::move(read);
  return true;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t bound) {
  const std::optional<uint64_t> size = RegularFileSize(path);
  // A file already above the bound is refused from its size, before it is opened.
  if (!size || *size > bound) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return false;
  try {
    return ReadAtMost(file, *size, bound, bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<std::string> FileAboveBound(const std::string& path, uint64_t bound) {
  const std::optional<uint64_t> size = RegularFileSize(path);
  if (!size || *size <= bound) return std::nullopt;
  return fmt::format("Invalid firmware file size: {} bytes, above the bound of {} bytes.", *size, bound);
}

bool LogFileAboveBound(LogSite site, const std::string& path, uint64_t bound) {
  const std::optional<std::string> text = FileAboveBound(path, bound);
  // The text goes in as an argument to "{}", so braces in a path are not read as format fields.
  if (text) LogErrorAt(site, "{}", *text);
  return text.has_value();
}
