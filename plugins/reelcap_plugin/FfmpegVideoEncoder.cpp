// The encoder seam over one of FFmpeg's own encoders.
#include "FfmpegVideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace reelcap {

int FfmpegVideoEncoder::Open(AVCodecContext* codecContext, AVDictionary** options) {
  context = codecContext;
  return avcodec_open2(context, codec, options);
}

int FfmpegVideoEncoder::SendFrame(const AVFrame* frame) { return avcodec_send_frame(context, frame); }

int FfmpegVideoEncoder::ReceivePacket(AVPacket* packet) { return avcodec_receive_packet(context, packet); }

}  // namespace reelcap
