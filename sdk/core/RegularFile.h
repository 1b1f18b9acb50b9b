// Reading a file named by the application: only a regular file is opened, so that a folder, a FIFO or a device is
// refused before a read can throw, block or run without end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether `path` names an existing regular file (links followed).
bool IsRegularFile(const std::string& path);
// The whole regular file at `path` into `bytes`; false, with `bytes` untouched, when it is no regular file, cannot be
// opened or a read fails before its end. Throws nothing but std::bad_alloc.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes);
