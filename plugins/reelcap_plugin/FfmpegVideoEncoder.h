// The encoder seam over one of FFmpeg's own encoders.
#pragma once

#include "VideoEncoder.h"

namespace reelcap {

// Forwards to avcodec_open2, avcodec_send_frame and avcodec_receive_packet; the context stays the caller's.
class FfmpegVideoEncoder final : public VideoEncoder {
 public:
  explicit FfmpegVideoEncoder(const AVCodec* codec) : codec(codec) {}

  const AVCodec* Codec() const override { return codec; }
  int Open(AVCodecContext* context, AVDictionary** options) override;
  int SendFrame(const AVFrame* frame) override;
  int ReceivePacket(AVPacket* packet) override;

 private:
  const AVCodec* codec;
  AVCodecContext* context = nullptr;
};

}  // namespace reelcap
