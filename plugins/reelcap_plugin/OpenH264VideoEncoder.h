// The encoder seam over OpenH264, driven directly: H.264 when FFmpeg has no encoder of its own for it.
#pragma once

#include <memory>

#include "VideoEncoder.h"

class ISVCEncoder;

namespace reelcap {

// Settings come from the codec context (size, bit rate, GOP, frame rate), which is never opened. Each picture
// gives one packet holding the NAL units of all layers; the end gives none. The caller serialises.
class OpenH264VideoEncoder final : public VideoEncoder {
 public:
  // None when OpenH264 cannot create an encoder.
  static std::unique_ptr<OpenH264VideoEncoder> Create();
  ~OpenH264VideoEncoder() override;
  OpenH264VideoEncoder(const OpenH264VideoEncoder&) = delete;
  OpenH264VideoEncoder& operator=(const OpenH264VideoEncoder&) = delete;

  const AVCodec* Codec() const override { return nullptr; }
  int Open(AVCodecContext* context, AVDictionary** options) override;
  int SendFrame(const AVFrame* frame) override;
  int ReceivePacket(AVPacket* packet) override;

 private:
  explicit OpenH264VideoEncoder(ISVCEncoder* encoder) : encoder(encoder) {}

  ISVCEncoder* encoder;
  bool initialized = false;
  int fps = 0;
  AVPacket* pending = nullptr;  // the last picture's packet until it is received
  bool hasPending = false;
  bool ended = false;
};

}  // namespace reelcap
