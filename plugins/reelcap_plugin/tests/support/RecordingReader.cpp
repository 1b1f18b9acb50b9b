// Reads a recording back with libavformat and decodes it with libavcodec.
#include "RecordingReader.h"

#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "TestPicture.h"

namespace reelcap_test {

namespace {

// The libav free functions take a pointer to the pointer, so each deleter passes the address of
// its own copy.
struct FormatCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A FourCC is stored lowest byte first: the tag 0x34363248 reads as "H264".
std::string FourCc(uint32_t tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += static_cast<char>((tag >> (8 * i)) & 0xff);
  return text;
}

// Drains every frame the decoder has ready; the loop ends when it needs more input, reaches the
// end, or fails.
void Receive(AVCodecContext* decoder, AVFrame* frame, Recording& recording) {
  while (avcodec_receive_frame(decoder, frame) == 0) {
    // The best-effort timestamp is used because some frames carry no pts.
    DecodedPicture picture{frame->best_effort_timestamp, frame->width, frame->height, {}};
    // Copies the luma row by row, dropping the padding past the width that linesize may add, so
    // luma holds exactly width x height bytes.
    for (int y = 0; y < frame->height; ++y)
      picture.luma.insert(picture.luma.end(), frame->data[0] + y * frame->linesize[0],
                          frame->data[0] + y * frame->linesize[0] + frame->width);
    recording.pictures.push_back(std::move(picture));
    // The frame must be unreferenced before the next receive reuses it.
    av_frame_unref(frame);
  }
}

void Decode(AVFormatContext* input, int streamIndex, Recording& recording) {
  const AVCodecParameters* parameters = input->streams[streamIndex]->codecpar;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(
      avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id)));
  // If no decoder opens, packets and pictures stay empty, but the caller has already set opened.
  if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
      avcodec_open2(decoder.get(), nullptr, nullptr) < 0)
    return;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  while (av_read_frame(input, packet.get()) == 0) {
    if (packet->stream_index == streamIndex) {
      // Falls back to dts when a packet has no pts.
      recording.packetPts.push_back(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts);
      recording.keyPackets.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
      // Each packet's timestamp and key flag are recorded before decoding, so both lists follow
      // file order even when the decoder holds frames back.
      avcodec_send_packet(decoder.get(), packet.get());
      Receive(decoder.get(), frame.get(), recording);
    }
    av_packet_unref(packet.get());
  }
  // A null packet drains the decoder, so frames it still holds, such as those held by H.264
  // reordering, are also collected.
  avcodec_send_packet(decoder.get(), nullptr);
  Receive(decoder.get(), frame.get(), recording);
}

}  // namespace

// The luma is tightly packed, so the width is passed as both the width and the row stride.
std::vector<int> Recording::FrameNumbers() const {
  std::vector<int> numbers;
  for (const DecodedPicture& picture : pictures)
    numbers.push_back(ReadFrameNumber(picture.luma.data(), picture.width, picture.width, picture.height));
  return numbers;
}

// A key packet resets the run to 1; any other packet extends it. Keys at 0 and 5 in seven packets
// give runs 1, 2, 3, 4, 5, 1, 2, so the result is 5. If the first packet is not a key, the run
// counts from the start; no packets give 0.
int Recording::LongestKeyInterval() const {
  int longest = 0;
  int run = 0;
  for (bool key : keyPackets) {
    run = key ? 1 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Each failure before a video stream is found returns a Recording with opened false and every
// field empty.
Recording ReadRecording(const std::string& path) {
  Recording recording;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return recording;
  // Wrapped only after a successful open, since on failure there is no context to close.
  std::unique_ptr<AVFormatContext, FormatCloser> input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return recording;
  const int streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (streamIndex < 0) return recording;
  const AVStream* stream = input->streams[streamIndex];
  const AVCodecParameters* parameters = stream->codecpar;
  recording.opened = true;
  recording.container = input->iformat->name;
  recording.codec = avcodec_get_name(parameters->codec_id);
  recording.tag = FourCc(parameters->codec_tag);
  recording.width = parameters->width;
  recording.height = parameters->height;
  recording.timeBaseNum = stream->time_base.num;
  recording.timeBaseDen = stream->time_base.den;
  recording.profile = parameters->profile;
  recording.level = parameters->level;
  recording.extradataSize = parameters->extradata_size;
  Decode(input.get(), streamIndex, recording);
  return recording;
}

// Reads the first 40 bytes: the RIFF header, the hdrl LIST header and the avih chunk header take
// 32, and the avih fields begin at 32 with microseconds per frame, then maximum bytes per second
// at 36. A shorter file leaves the missing bytes at zero.
AviMainHeader ReadAviMainHeader(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  uint8_t bytes[40] = {};
  file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  const auto le32 = [&](int at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  // The order matches the struct's fields: microseconds per frame first.
  return {le32(32), le32(36)};
}

}  // namespace reelcap_test
