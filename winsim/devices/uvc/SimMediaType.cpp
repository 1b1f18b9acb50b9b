// The native media types a simulated UVC camera reports.
#include <winsim/UvcDescription.h>

#include <mfapi.h>
#include <uuids.h>

namespace winsim {

namespace {

uint64_t Pack(uint32_t high, uint32_t low) { return static_cast<uint64_t>(high) << 32 | low; }

// Bytes per line; 0 for compressed subtypes.
uint32_t DefaultStride(const GUID& subtype, uint32_t width) {
  if (subtype == MFVideoFormat_YUY2 || subtype == MFVideoFormat_UYVY) return width * 2;
  if (subtype == MFVideoFormat_NV12) return width;
  return 0;
}

// Bytes per frame; compressed frames are bounded by the size of a two-byte-per-pixel frame.
uint32_t SampleSize(const GUID& subtype, uint32_t width, uint32_t height) {
  return subtype == MFVideoFormat_NV12 ? width * height * 3 / 2 : width * height * 2;
}

}  // namespace

SimMediaType VideoMediaType(const GUID& subtype, uint32_t width, uint32_t height, uint32_t rateNumerator,
                            uint32_t rateDenominator) {
  const uint64_t rate = Pack(rateNumerator, rateDenominator);
  return {{
      {MF_MT_FRAME_RATE_RANGE_MAX, rate},
      {MF_MT_MAJOR_TYPE, MFMediaType_Video},
      {MF_MT_SUBTYPE, subtype},
      {MF_MT_FRAME_SIZE, Pack(width, height)},
      {MF_MT_FRAME_RATE, rate},
      {MF_MT_FRAME_RATE_RANGE_MIN, rate},
      {MF_MT_PIXEL_ASPECT_RATIO, Pack(1, 1)},
      {MF_MT_INTERLACE_MODE, static_cast<uint32_t>(MFVideoInterlace_Progressive)},
      {MF_MT_DEFAULT_STRIDE, DefaultStride(subtype, width)},
      {MF_MT_SAMPLE_SIZE, SampleSize(subtype, width, height)},
      {MF_MT_ALL_SAMPLES_INDEPENDENT, uint32_t{1}},
      {MF_MT_AM_FORMAT_TYPE, FORMAT_VideoInfo},
  }};
}

}  // namespace winsim
