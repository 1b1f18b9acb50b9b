// Writing a frame to a file a person can open: JPEG as it came, the YUV formats as a PPM picture.
#pragma once

#include <cstdint>
#include <string>

#include <zelkorsdk.h>

// The path written (`base` plus ".jpg" or ".ppm"), or empty when the format cannot be shown or the file not written.
std::string WriteFrameFile(const std::string& base, const ZkFormat& format, const uint8_t* data, int size);
