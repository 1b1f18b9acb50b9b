// Test pictures for the recorder: a gradient with the frame number drawn in blocks, in every camera format.
#include "TestPicture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <zelkorsdk.h>

namespace reelcap_test {

namespace {

// Eight blocks, so only frame numbers 0 to 255 round-trip: MakePicture draws the low eight bits,
// and frame 256 reads back as 0.
constexpr int kBits = 8;
constexpr uint8_t kBright = 220;
constexpr uint8_t kDark = 30;

// The top band holds one block per bit; blocks sit in the middle of their cells.
struct Cell {
  int x0, y0, x1, y1;
};
// Integer division of the width makes neighbouring cells share an edge, so the eight cells tile
// the whole width; at 640x480, bit 3 spans x 240 to 320 and y 0 to 120.
Cell BitCell(int bit, int width, int height) { return {width * bit / kBits, 0, width * (bit + 1) / kBits, height / 4}; }

// Rounds to nearest and pins to a byte: -3.2 gives 0, 300.4 gives 255.
uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

struct Rgb {
  uint8_t r, g, b;
};
// Limited-range BT.601 to RGB: Y 16 with U and V at 128 gives black, and Y 235 gives c = 254.9,
// which rounds to white.
Rgb ToRgb(int y, int u, int v) {
  const double c = 1.164 * (y - 16);
  return {Clamp(c + 1.596 * (v - 128)), Clamp(c - 0.392 * (u - 128) - 0.813 * (v - 128)), Clamp(c + 2.017 * (u - 128))};
}

// Averages of 2x2 chroma, the subsampled planes' samples.
uint8_t Chroma2x2(const std::vector<uint8_t>& plane, int width, int height, int x, int y) {
  const int x1 = std::min(x + 1, width - 1);
  const int y1 = std::min(y + 1, height - 1);
  const int sum = plane[y * width + x] + plane[y * width + x1] + plane[y1 * width + x] + plane[y1 * width + x1];
  return static_cast<uint8_t>((sum + 2) / 4);
}

// Each horizontal pair shares the rounded mean of its U and of its V; yFirst writes Y0 U Y1 V,
// otherwise U Y0 V Y1. An odd width pairs the last pixel with itself.
std::vector<uint8_t> Packed422(const Picture& p, bool yFirst) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(p.width) * p.height * 2);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; x += 2) {
      const int i = y * p.width + x;
      const int i1 = y * p.width + std::min(x + 1, p.width - 1);
      const uint8_t u = static_cast<uint8_t>((p.u[i] + p.u[i1] + 1) / 2);
      const uint8_t v = static_cast<uint8_t>((p.v[i] + p.v[i1] + 1) / 2);
      if (yFirst)
        out.insert(out.end(), {p.y[i], u, p.y[i1], v});
      else
        out.insert(out.end(), {u, p.y[i], v, p.y[i1]});
    }
  return out;
}

// The Y plane as it is, then one interleaved U, V pair per 2x2 block: a 4x2 picture gives 8 luma
// bytes and 2 pairs, 12 bytes in all.
std::vector<uint8_t> Nv12(const Picture& p) {
  std::vector<uint8_t> out(p.y);
  for (int y = 0; y < p.height; y += 2)
    for (int x = 0; x < p.width; x += 2) {
      out.push_back(Chroma2x2(p.u, p.width, p.height, x, y));
      out.push_back(Chroma2x2(p.v, p.width, p.height, x, y));
    }
  return out;
}

// Pixel layouts of the RGB formats: bytes per pixel and how one pixel is written.
std::vector<uint8_t> RgbFormat(const Picture& p, int format) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < p.y.size(); ++i) {
    const Rgb c = ToRgb(p.y[i], p.u[i], p.v[i]);
    switch (format) {
      case ZK_IMAGE_FORMAT_BGRA: out.insert(out.end(), {c.b, c.g, c.r, 255}); break;
      case ZK_IMAGE_FORMAT_BGRX: out.insert(out.end(), {c.b, c.g, c.r, 0}); break;
      case ZK_IMAGE_FORMAT_BGR: out.insert(out.end(), {c.b, c.g, c.r}); break;
      case ZK_IMAGE_FORMAT_RGB: out.insert(out.end(), {c.r, c.g, c.b}); break;
      case ZK_IMAGE_FORMAT_RGB16: {
        // Packed 5-6-5 and stored low byte first: r 248, g 0, b 0 is 0xF800, written as 0x00 then
        // 0xF8.
        const auto pixel = static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        out.insert(out.end(), {static_cast<uint8_t>(pixel & 0xff), static_cast<uint8_t>(pixel >> 8)});
        break;
      }
      default: throw std::invalid_argument("not an RGB format");
    }
  }
  return out;
}

// Copies the compressed bytes out before freeing the buffer and the handle, and throws only after
// both are released.
std::vector<uint8_t> Jpeg(const Picture& p) {
  const std::vector<uint8_t> rgb = RgbFormat(p, ZK_IMAGE_FORMAT_RGB);
  tjhandle compressor = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int result =
      tjCompress2(compressor, rgb.data(), p.width, 0, p.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 92, 0);
  std::vector<uint8_t> out;
  if (result == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(compressor);
  if (result != 0) throw std::runtime_error("JPEG compression failed");
  return out;
}

}  // namespace

// A gradient over the whole picture (at width 640, x 320 has Y 50 + 75 = 125), then the top
// quarter overwritten by the bit blocks with neutral chroma.
Picture MakePicture(int width, int height, int frameNumber) {
  Picture p{width, height, {}, {}, {}};
  const size_t size = static_cast<size_t>(width) * height;
  p.y.resize(size);
  p.u.resize(size);
  p.v.resize(size);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      p.y[i] = static_cast<uint8_t>(50 + 150 * x / width);
      p.u[i] = static_cast<uint8_t>(100 + 56 * y / height);
      p.v[i] = static_cast<uint8_t>(150 - 40 * x / width);
    }
  for (int bit = 0; bit < kBits; ++bit) {
    const Cell cell = BitCell(bit, width, height);
    // Frame 5, binary 101, lights bits 0 and 2.
    const uint8_t level = (frameNumber >> bit) & 1 ? kBright : kDark;
    for (int y = cell.y0; y < cell.y1; ++y)
      for (int x = cell.x0; x < cell.x1; ++x) {
        const size_t i = static_cast<size_t>(y) * width + x;
        p.y[i] = level;
        p.u[i] = 128;
        p.v[i] = 128;
      }
  }
  return p;
}

std::vector<uint8_t> FormatBytes(const Picture& picture, int format) {
  switch (format) {
    case ZK_IMAGE_FORMAT_YUY2: return Packed422(picture, true);
    case ZK_IMAGE_FORMAT_UYVY: return Packed422(picture, false);
    case ZK_IMAGE_FORMAT_NV12: return Nv12(picture);
    case ZK_IMAGE_FORMAT_MJPG: return Jpeg(picture);
    default: return RgbFormat(picture, format);
  }
}

int ReadFrameNumber(const uint8_t* luma, int linesize, int width, int height) {
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const Cell cell = BitCell(bit, width, height);
    // The middle half of the cell, away from edges that scaling and coding blur.
    const int w = cell.x1 - cell.x0;
    const int h = cell.y1 - cell.y0;
    long sum = 0;
    long count = 0;
    // At 640x480, bit 0's cell is x 0 to 80 and y 0 to 120, so it averages x 20 to 60 and y 30 to
    // 90; a cell too small to sample counts as dark.
    for (int y = cell.y0 + h / 4; y < cell.y1 - h / 4; ++y)
      for (int x = cell.x0 + w / 4; x < cell.x1 - w / 4; ++x, ++count) sum += luma[y * linesize + x];
    const long mean = count ? sum / count : 0;
    // A mean between 70 and 180 ends the read at once with -1.
    if (mean > 180)
      number |= 1 << bit;
    else if (mean > 70)
      return -1;
  }
  return number;
}

double LumaPsnr(const Picture& expected, const uint8_t* luma, int linesize) {
  double squares = 0;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const double d = double(expected.y[static_cast<size_t>(y) * expected.width + x]) - luma[y * linesize + x];
      squares += d * d;
    }
  const double mse = squares / (double(expected.width) * expected.height);
  // Identical planes give 99 dB instead of infinity; an MSE of 1 gives 10 log10(65025), about 48.1
  // dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace reelcap_test
