// The encoder seam of the recorder, shaped like FFmpeg's send/receive pair.
#pragma once

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace reelcap {

// One encoder of a recording. Results are FFmpeg's: 0, AVERROR(EAGAIN) when no packet waits, AVERROR_EOF after the
// end was sent and drained, other negative codes for failures. The caller serialises.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // The FFmpeg codec the context is allocated for; none when the context only describes the stream.
  virtual const AVCodec* Codec() const = 0;
  // Opens the encoder with the filled context and the options (which it may consume).
  virtual int Open(AVCodecContext* context, AVDictionary** options) = 0;
  // Sends one picture, or the end when `frame` is null.
  virtual int SendFrame(const AVFrame* frame) = 0;
  virtual int ReceivePacket(AVPacket* packet) = 0;
};

}  // namespace reelcap
