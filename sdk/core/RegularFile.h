// Reading a file named by the application: only a regular file is opened, so that a folder, a FIFO or a device is
// refused before a read can throw, block or run without end; a file above its reader's bound is refused from its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LogSite.h"

// Whether `path` names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);
// The size of the regular file at `path`; none when it is no regular file or its size cannot be had.
std::optional<uint64_t> RegularFileSize(const std::string& path);
// The whole regular file at `path` into `bytes`; false, with `bytes` untouched, when it is no regular file, holds more
// than `bound` bytes, cannot be opened, a read fails before its end or memory runs out. At most bound + 1 bytes are
// read, so a file that grows after its size was taken is refused too. Throws nothing.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, uint64_t bound);
// The error text of a firmware file at `path` that holds more than `bound` bytes, naming both; none for any other
// path.
std::optional<std::string> FileAboveBound(const std::string& path, uint64_t bound);
// True, with FileAboveBound's text logged at error level at `site`, when there is one.
bool LogFileAboveBound(LogSite site, const std::string& path, uint64_t bound);
