// The frames of a simulated camera: a test picture rendered once per format, stamped with a frame counter.
#include "FrameSource.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <mfapi.h>
#include <turbojpeg.h>

namespace winsim {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

struct Yuv {
  uint8_t y, u, v;
};

constexpr std::array<Rgb, 8> kBars = {
    {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}}};

constexpr std::size_t kCounterBytes = 8;

Rgb BarAt(uint32_t x, uint32_t width) { return kBars[static_cast<std::size_t>(x) * kBars.size() / width]; }

// BT.601 studio range, in integers.
Yuv ToYuv(Rgb c) {
  return {static_cast<uint8_t>(((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16),
          static_cast<uint8_t>(((-38 * c.r - 74 * c.g + 112 * c.b + 128) >> 8) + 128),
          static_cast<uint8_t>(((112 * c.r - 94 * c.g - 18 * c.b + 128) >> 8) + 128)};
}

// One line of packed 4:2:2: each pixel's luma, and the chroma of the even pixel of its pair (U first).
std::vector<uint8_t> PackedLine(uint32_t width, bool lumaFirst) {
  std::vector<uint8_t> line(static_cast<std::size_t>(width) * 2);
  for (uint32_t x = 0; x < width; ++x) {
    const Yuv pair = ToYuv(BarAt(x - x % 2, width));
    const uint8_t chroma = x % 2 == 0 ? pair.u : pair.v;
    line[2 * x + (lumaFirst ? 0 : 1)] = ToYuv(BarAt(x, width)).y;
    line[2 * x + (lumaFirst ? 1 : 0)] = chroma;
  }
  return line;
}

// Pictures are made of repeated lines: a stream's first frame waits for its picture, which a sanitizer's build would
// make slow (seconds on a busy machine) if it were rendered pixel by pixel.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& line, uint32_t count) {
  std::vector<uint8_t> picture;
  picture.reserve(line.size() * count);
  for (uint32_t i = 0; i < count; ++i) picture.insert(picture.end(), line.begin(), line.end());
  return picture;
}

// A luma plane, then interleaved U and V at half resolution in both directions.
std::vector<uint8_t> Nv12(uint32_t width, uint32_t height) {
  std::vector<uint8_t> luma(width);
  std::vector<uint8_t> chroma(width);
  for (uint32_t x = 0; x < width; ++x) {
    luma[x] = ToYuv(BarAt(x, width)).y;
    const Yuv pair = ToYuv(BarAt(x - x % 2, width));
    chroma[x] = x % 2 == 0 ? pair.u : pair.v;
  }
  std::vector<uint8_t> picture = Repeat(luma, height);
  const std::vector<uint8_t> chromaLines = Repeat(chroma, height / 2 + 1);
  const std::size_t chromaBytes = static_cast<std::size_t>(width) * height / 2;
  picture.insert(picture.end(), chromaLines.begin(), chromaLines.begin() + static_cast<std::ptrdiff_t>(chromaBytes));
  return picture;
}

// A baseline JPEG file with an 8-byte comment segment (FF FE 00 0A) right after the start marker.
std::vector<uint8_t> Jpeg(uint32_t width, uint32_t height) {
  std::vector<uint8_t> line;
  line.reserve(static_cast<std::size_t>(width) * 3);
  for (uint32_t x = 0; x < width; ++x) {
    const Rgb c = BarAt(x, width);
    line.insert(line.end(), {c.r, c.g, c.b});
  }
  const std::vector<uint8_t> rgb = Repeat(line, height);
  tjhandle encoder = tjInitCompress();
  unsigned char* encoded = nullptr;
  unsigned long length = 0;
  const int failed = tjCompress2(encoder, rgb.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_RGB,
                                 &encoded, &length, TJSAMP_422, 85, 0);
  std::vector<uint8_t> file;
  if (failed == 0 && length > 2) {
    file = {encoded[0], encoded[1], 0xFF, 0xFE, 0x00, 0x0A};
    file.resize(file.size() + kCounterBytes);
    file.insert(file.end(), encoded + 2, encoded + length);
  }
  tjFree(encoded);
  tjDestroy(encoder);
  return file;
}

struct CachedSource {
  GUID subtype;
  uint32_t width;
  uint32_t height;
  std::shared_ptr<const FrameSource> source;
};

}  // namespace

std::shared_ptr<const FrameSource> FrameSource::For(const GUID& subtype, uint32_t width, uint32_t height) {
  static std::mutex mutex;
  static std::vector<CachedSource> cache;
  std::lock_guard lock(mutex);
  const auto found = std::find_if(cache.begin(), cache.end(), [&](const CachedSource& c) {
    return c.subtype == subtype && c.width == width && c.height == height;
  });
  if (found != cache.end()) return found->source;
  auto source = std::make_shared<const FrameSource>(subtype, width, height);
  cache.push_back({subtype, width, height, source});
  return source;
}

FrameSource::FrameSource(const GUID& subtype, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return;
  if (subtype == MFVideoFormat_MJPG) {
    picture_ = Jpeg(width, height);
    counterOffset_ = 6;
  } else if (subtype == MFVideoFormat_NV12) {
    picture_ = Nv12(width, height);
  } else {
    picture_ = Repeat(PackedLine(width, subtype != MFVideoFormat_UYVY), height);
  }
  maxLength_ = subtype == MFVideoFormat_MJPG
                   ? std::max<std::size_t>(static_cast<std::size_t>(width) * height * 2, picture_.size() * 2)
                   : picture_.size();
}

VideoFrame FrameSource::Frame(uint64_t counter) const {
  VideoFrame frame{std::make_shared_for_overwrite<uint8_t[]>(maxLength_), picture_.size(), maxLength_};
  Render(frame.bytes.get());
  Stamp(frame.bytes.get(), counter);
  return frame;
}

void FrameSource::Render(uint8_t* frame) const { std::copy(picture_.begin(), picture_.end(), frame); }

void FrameSource::Stamp(uint8_t* frame, uint64_t counter) const {
  for (std::size_t i = 0; i < kCounterBytes && counterOffset_ + i < picture_.size(); ++i) {
    frame[counterOffset_ + i] = static_cast<uint8_t>(counter >> (8 * i));
  }
}

}  // namespace winsim
