// Frame conversion of the plug-in: one queued frame in a camera format into the encoder's YUV420P picture.
#include "ReelcapPlugin.h"

#include <turbojpeg.h>

#include <optional>

#include <zelkorsdk.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "ConsoleLine.h"
#include "FfmpegErrorText.h"

namespace reelcap {

namespace {

struct RawFormat {
  int code;
  AVPixelFormat pixelFormat;
};

// This maps SDK format codes to FFmpeg pixel formats. MJPG is absent because ConvertFrame decodes
// it separately.
constexpr RawFormat kRawFormats[] = {
    {ZK_IMAGE_FORMAT_YUY2, AV_PIX_FMT_YUYV422},   {ZK_IMAGE_FORMAT_UYVY, AV_PIX_FMT_UYVY422},
    {ZK_IMAGE_FORMAT_NV12, AV_PIX_FMT_NV12},      {ZK_IMAGE_FORMAT_BGRA, AV_PIX_FMT_BGRA},
    {ZK_IMAGE_FORMAT_BGRX, AV_PIX_FMT_BGR0},      {ZK_IMAGE_FORMAT_BGR, AV_PIX_FMT_BGR24},
    {ZK_IMAGE_FORMAT_RGB16, AV_PIX_FMT_RGB565LE}, {ZK_IMAGE_FORMAT_RGB, AV_PIX_FMT_RGB24},
};

// This is a linear search; an unknown code gives nullopt.
std::optional<AVPixelFormat> RawPixelFormat(int code) {
  for (const RawFormat& format : kRawFormats)
    if (format.code == code) return format.pixelFormat;
  return std::nullopt;
}

// Scales a tightly packed image of `height` rows into the destination.
int ScaleImage(SwsContext* converter, const uint8_t* bytes, AVPixelFormat format, int width, int height,
               AVFrame* destination) {
  // The bytes are wrapped without a copy and with alignment 1, so rows are packed end to end. Only
  // the frame struct is freed. The result is -5 on allocation failure and -3 when the arrays
  // cannot be filled.
  AVFrame* source = av_frame_alloc();
  if (source == nullptr) {
    ErrLine("Failed to allocate input frame");
    return -5;
  }
  source->format = format;
  source->width = width;
  source->height = height;
  const int result = av_image_fill_arrays(source->data, source->linesize, bytes, format, width, height, 1);
  if (result >= 0)
    sws_scale(converter, source->data, source->linesize, 0, height, destination->data, destination->linesize);
  av_frame_free(&source);
  if (result < 0) {
    ErrLine("Failed to fill input frame arrays: " + FfmpegErrorText(result));
    return -3;
  }
  return 0;
}

}  // namespace

int ReelcapPlugin::ConvertFrame(const uint8_t* bytes, int count, int w, int h, int format, AVFrame* destination) {
  // MJPEG skips the table and the cached scaler.
  if (format == ZK_IMAGE_FORMAT_MJPG) return DecodeMjpegFrame(bytes, count, destination);
  const std::optional<AVPixelFormat> pixelFormat = RawPixelFormat(format);
  if (!pixelFormat) {
    ErrLine("Unsupported input format: " + std::to_string(format));
    return -4;
  }
  // Rebuilt when a frame's size or format differs from the converter's.
  scaler = sws_getCachedContext(scaler, w, h, *pixelFormat, destination->width, destination->height, AV_PIX_FMT_YUV420P,
                                SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The scaler member persists across frames and is reused while the size and format stay the
  // same.
  if (scaler == nullptr) {
    ErrLine("Failed to create scaling context");
    return -5;
  }
  // The length check guards the scaler's reads; for example, YUY2 at 640x480 needs 640*2*480 =
  // 614,400 bytes, and anything shorter gives -3.
  const int needed = av_image_get_buffer_size(*pixelFormat, w, h, 1);
  if (needed < 0 || count < needed) {
    ErrLine("Frame too short for its format: " + std::to_string(count) + " bytes, " + std::to_string(needed) +
            " needed");
    return -3;
  }
  return ScaleImage(scaler, bytes, *pixelFormat, w, h, destination);
}

int ReelcapPlugin::DecodeMjpegFrame(const uint8_t* bytes, int count, AVFrame* destination) {
  if (jpegDecompressor == nullptr) {
    ErrLine("TurboJPEG not initialized");
    return -5;
  }
  int w = 0;
  int h = 0;
  int subsampling = 0;
  int colorspace = 0;
  // Width and height come from the JPEG header, not from the caller, so each picture may have its
  // own size.
  if (tjDecompressHeader3(jpegDecompressor, bytes, static_cast<unsigned long>(count), &w, &h, &subsampling,
                          &colorspace) < 0) {
    ErrLine(std::string("TurboJPEG header decode failed: ") + tjGetErrorStr());
    return -3;
  }
  // The frame struct is kept across calls. Its buffer is allocated per picture with alignment 32
  // and released after decoding.
  if (mjpegFrame == nullptr && (mjpegFrame = av_frame_alloc()) == nullptr) {
    ErrLine("Failed to allocate temp frame for MJPEG");
    return -5;
  }
  mjpegFrame->format = AV_PIX_FMT_RGB24;
  mjpegFrame->width = w;
  mjpegFrame->height = h;
  int result = av_frame_get_buffer(mjpegFrame, 32);
  if (result < 0) {
    ErrLine("Failed to allocate temp frame buffer: " + FfmpegErrorText(result));
    return -5;
  }
  result = DecodeAndScaleJpeg(bytes, count, destination);
  av_frame_unref(mjpegFrame);
  return result;
}

// Into mjpegFrame, then scaled to the destination by a converter made for this picture.
int ReelcapPlugin::DecodeAndScaleJpeg(const uint8_t* bytes, int count, AVFrame* destination) {
  const int w = mjpegFrame->width;
  const int h = mjpegFrame->height;
  // The row pitch is the frame's line size, so the decoder respects FFmpeg's row padding.
  if (tjDecompress2(jpegDecompressor, bytes, static_cast<unsigned long>(count), mjpegFrame->data[0], w,
                    mjpegFrame->linesize[0], h, TJPF_RGB, TJFLAG_FASTDCT) < 0) {
    ErrLine(std::string("TurboJPEG decode failed: ") + tjGetErrorStr());
    return -3;
  }
  // A converter is built and freed for each picture, since the JPEG's size can change from frame
  // to frame. A failure here gives -5, while a decode failure gives -3.
  SwsContext* converter = sws_getContext(w, h, AV_PIX_FMT_RGB24, destination->width, destination->height,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (converter == nullptr) {
    ErrLine("Failed to create scaling context for MJPEG");
    return -5;
  }
  sws_scale(converter, mjpegFrame->data, mjpegFrame->linesize, 0, h, destination->data, destination->linesize);
  sws_freeContext(converter);
  return 0;
}

}  // namespace reelcap
