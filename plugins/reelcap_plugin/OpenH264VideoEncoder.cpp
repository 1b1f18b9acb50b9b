// The encoder seam over OpenH264, driven directly: H.264 when FFmpeg has no encoder of its own for it.
#include "OpenH264VideoEncoder.h"

#include <cstring>

#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace reelcap {

namespace {

// Target and maximum bit rate are both the context's bit rate under quality rate control. The GOP
// size becomes the intra period, and entropy mode 1 selects CABAC. The single spatial layer
// repeats the picture size, frame rate and bit rate.
void Configure(const AVCodecContext& context, int fps, SEncParamExt& param) {
  const int bitRate = static_cast<int>(context.bit_rate);
  param.iPicWidth = context.width;
  param.iPicHeight = context.height;
  param.iTargetBitrate = bitRate;
  param.iMaxBitrate = bitRate;
  param.iRCMode = RC_QUALITY_MODE;
  param.fMaxFrameRate = static_cast<float>(fps);
  param.uiIntraPeriod = static_cast<unsigned>(context.gop_size);
  param.iEntropyCodingModeFlag = 1;
  // By default OpenH264 drops pictures under rate pressure: frames accepted and then lost.
  param.bEnableFrameSkip = false;
  param.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = param.sSpatialLayers[0];
  layer.iVideoWidth = context.width;
  layer.iVideoHeight = context.height;
  layer.fFrameRate = static_cast<float>(fps);
  layer.iSpatialBitrate = bitRate;
  layer.iMaxSpatialBitrate = bitRate;
  layer.uiProfileIdc = PRO_MAIN;
  // OpenH264 raises the level when the picture size needs more.
  layer.uiLevelIdc = LEVEL_3_1;
}

// The NAL units of every layer, in order, into one packet.
int FillPacket(const SFrameBSInfo& info, AVPacket* packet) {
  // The packet is sized to the frame's total byte count. Each layer's NAL lengths are summed and
  // its bytes are copied right after the previous layer's.
  const int result = av_new_packet(packet, info.iFrameSizeInBytes);
  if (result < 0) return result;
  uint8_t* out = packet->data;
  for (int i = 0; i < info.iLayerNum; ++i) {
    const SLayerBSInfo& layer = info.sLayerInfo[i];
    int size = 0;
    for (int n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
    std::memcpy(out, layer.pBsBuf, static_cast<size_t>(size));
    out += size;
  }
  return 0;
}

}  // namespace

// The trace level is lowered to errors right after creation. The private constructor means only
// this function builds the class.
std::unique_ptr<OpenH264VideoEncoder> OpenH264VideoEncoder::Create() {
  ISVCEncoder* encoder = nullptr;
  if (WelsCreateSVCEncoder(&encoder) != 0 || encoder == nullptr) return nullptr;
  int level = WELS_LOG_ERROR;
  encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level);
  return std::unique_ptr<OpenH264VideoEncoder>(new OpenH264VideoEncoder(encoder));
}

// Uninitialize runs only after a successful InitializeExt. The pending packet may still be null.
OpenH264VideoEncoder::~OpenH264VideoEncoder() {
  if (initialized) encoder->Uninitialize();
  WelsDestroySVCEncoder(encoder);
  av_packet_free(&pending);
}

int OpenH264VideoEncoder::Open(AVCodecContext* context, AVDictionary**) {
  // What FFmpeg answers for a time base of 1/0.
  if (context->framerate.num < 1) return AVERROR(EINVAL);
  // Only the numerator is used as frames per second; for example, a rate of 30/1 gives 30. The
  // options argument is ignored.
  fps = context->framerate.num;
  SEncParamExt param;
  encoder->GetDefaultParams(&param);
  Configure(*context, fps, param);
  if (encoder->InitializeExt(&param) != cmResultSuccess) return AVERROR_EXTERNAL;
  initialized = true;
  int format = videoFormatI420;
  // The input format is set after initialisation, as I420 to match the pictures SendFrame passes.
  encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  return 0;
}

// A null frame marks the end and returns 0, and every later send gets EOF. Only one packet is
// held, so a send before the last packet is received gets EAGAIN.
int OpenH264VideoEncoder::SendFrame(const AVFrame* frame) {
  if (ended) return AVERROR_EOF;
  if (frame == nullptr) {
    ended = true;
    return 0;
  }
  if (hasPending) return AVERROR(EAGAIN);
  if (pending == nullptr && (pending = av_packet_alloc()) == nullptr) return AVERROR(ENOMEM);
  SSourcePicture picture{};
  picture.iColorFormat = videoFormatI420;
  picture.iPicWidth = frame->width;
  picture.iPicHeight = frame->height;
  for (int plane = 0; plane < 3; ++plane) {
    picture.iStride[plane] = frame->linesize[plane];
    picture.pData[plane] = frame->data[plane];
  }
  // Timestamps are in milliseconds; for example, pts 45 at 30 fps gives 1500.
  picture.uiTimeStamp = frame->pts * 1000 / fps;
  SFrameBSInfo info{};
  if (encoder->EncodeFrame(&picture, &info) != cmResultSuccess) return AVERROR_EXTERNAL;
  // A skipped or empty picture is accepted without leaving a packet to receive.
  if (info.eFrameType == videoFrameTypeSkip || info.iFrameSizeInBytes == 0) return 0;
  const int result = FillPacket(info, pending);
  if (result < 0) return result;
  pending->pts = frame->pts;
  pending->dts = frame->pts;
  if (info.eFrameType == videoFrameTypeIDR) pending->flags |= AV_PKT_FLAG_KEY;
  hasPending = true;
  return 0;
}

int OpenH264VideoEncoder::ReceivePacket(AVPacket* packet) {
  // EOF comes only once the end was sent and the last packet was taken; otherwise the answer is
  // EAGAIN.
  if (!hasPending) return ended ? AVERROR_EOF : AVERROR(EAGAIN);
  av_packet_move_ref(packet, pending);
  hasPending = false;
  return 0;
}

}  // namespace reelcap
