// Frames to picture files.
#include "FrameFile.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

uint8_t Clamp(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Integer BT.601 conversion scaled by 256, with the added 128 rounding the result. For example, Y
// 235 with U and V at 128 gives c 219, and 298*219+128 = 65390, which shifted right by 8 is 255,
// so white; Y 16 gives 0 in every channel, so black.
void AppendRgb(std::vector<uint8_t>& rgb, int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  rgb.push_back(Clamp((298 * c + 409 * e + 128) >> 8));
  rgb.push_back(Clamp((298 * c - 100 * d - 208 * e + 128) >> 8));
  rgb.push_back(Clamp((298 * c + 516 * d + 128) >> 8));
}

// Y, U and V of pixel (x, y) for the packed and planar formats the cameras deliver.
void SamplePixel(const ZkFormat& format, const uint8_t* data, int x, int y, int& luma, int& u, int& v) {
  const int width = format.width;
  if (format.format == ZK_IMAGE_FORMAT_NV12) {
    // NV12 keeps a full Y plane, then one interleaved U,V row for every two image rows. For width
    // 8 and pixel (5, 3), the luma is byte 29 and the chroma pair starts at 8*1 + 4 = 12 into the
    // chroma plane.
    const uint8_t* chroma = data + width * format.height + (y / 2) * width + (x & ~1);
    luma = data[y * width + x];
    u = chroma[0];
    v = chroma[1];
    return;
  }
  // Packed formats hold two pixels in four bytes, YUY2 as Y0 U Y1 V and UYVY as U Y0 V Y1; pixel x
  // = 5 takes the second luma of the pair starting at pixel 4.
  const uint8_t* pair = data + (y * width + (x & ~1)) * 2;
  const bool yuy2 = format.format == ZK_IMAGE_FORMAT_YUY2;
  luma = yuy2 ? pair[(x & 1) * 2] : pair[(x & 1) * 2 + 1];
  u = yuy2 ? pair[1] : pair[0];
  v = yuy2 ? pair[3] : pair[2];
}

std::size_t RawSize(const ZkFormat& format) {
  const std::size_t pixels = static_cast<std::size_t>(format.width) * format.height;
  // For example, 640x480 needs 460800 bytes in NV12 and 614400 bytes packed.
  return format.format == ZK_IMAGE_FORMAT_NV12 ? pixels * 3 / 2 : pixels * 2;
}

}  // namespace

std::string WriteFrameFile(const std::string& base, const ZkFormat& format, const uint8_t* data, int size) {
  if (format.format == ZK_IMAGE_FORMAT_MJPG) {
    const std::string path = base + ".jpg";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data), size);
    return file ? path : std::string();
  }
  const bool yuv = format.format == ZK_IMAGE_FORMAT_YUY2 || format.format == ZK_IMAGE_FORMAT_UYVY ||
                   format.format == ZK_IMAGE_FORMAT_NV12;
  // Buffers shorter than the format needs are refused, so sampling stays inside the frame.
  if (!yuv || size < 0 || static_cast<std::size_t>(size) < RawSize(format)) return {};
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(format.width) * format.height * 3);
  for (int y = 0; y < format.height; ++y) {
    for (int x = 0; x < format.width; ++x) {
      int luma = 0, u = 0, v = 0;
      SamplePixel(format, data, x, y, luma, u, v);
      AppendRgb(rgb, luma, u, v);
    }
  }
  const std::string path = base + ".ppm";
  std::ofstream file(path, std::ios::binary);
  // Binary PPM: the magic, the size, the maximum value 255, then the RGB bytes row by row.
  file << "P6\n" << format.width << " " << format.height << "\n255\n";
  file.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return file ? path : std::string();
}
