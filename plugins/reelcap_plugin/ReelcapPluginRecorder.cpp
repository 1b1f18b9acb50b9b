// The recorder of the plug-in: set-up, the frame queue, the encoding thread and the clean-up.
#include "ReelcapPlugin.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "ConsoleLine.h"
#include "FfmpegErrorText.h"
#include "FfmpegVideoEncoder.h"
#include "OpenH264VideoEncoder.h"

namespace reelcap {

namespace {

// Frames waiting for the encoder hold at most this many bytes; an empty queue takes any one frame.
constexpr size_t kQueueBound = size_t{256} << 20;

// H.264 bit rate by the recording's height.
int64_t BitRateForHeight(int height) {
  struct Row {
    int maxHeight;
    int64_t bitRate;
  };
  static constexpr Row kRows[] = {
      {480, 2'500'000}, {720, 4'000'000}, {1200, 8'000'000}, {2300, 15'000'000}, {2700, 20'000'000}};
  for (const Row& row : kRows)
    if (height <= row.maxHeight) return row.bitRate;
  return 30'000'000;
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One failure line and the set-up's result.
int SetUpFailure(const std::string& text) {
  ErrLine(text);
  return -5;
}

}  // namespace

// Returns -1 while a recording runs, any nonzero result of InitializeFFmpeg as it came, or -5 when
// the thread cannot start. The size, rate and path are stored before set-up, and frameCount
// restarts at 0 so the new recording's timestamps begin at 0.
int ReelcapPlugin::StartRecording(const std::string& path, int w, int h, int rate) {
  if (recording) return -1;
  OutLine("DEBUG: StartRecording called with FPS = " + std::to_string(rate));
  outputPath = path;
  width = w;
  height = h;
  fps = rate;
  frameCount = 0;
  const int result = InitializeFFmpeg(path, w, h, rate);
  if (result != 0) {
    OutLine("[Reelcap] Failed to initialize FFmpeg: " + std::to_string(result));
    return result;
  }
  {
    std::lock_guard lock(queueMutex);
    frameQueue.clear();
    queuedBytes = 0;
    stopRequested = false;
  }
  // Cleared here so a write failure of an earlier recording does not turn this recording's stop
  // result into -3.
  outputFailed = false;
  if (StartEncodingThread() != 0) return -5;
  // Set only after set-up and the thread succeed, so AddFrame answers -2 for any frame offered
  // earlier.
  recording = true;
  OutLine("[Reelcap] Recording started: " + path + " (" + std::to_string(w) + "x" + std::to_string(h) + " @ " +
          std::to_string(rate) + " fps)");
  return 0;
}

// The thread starts before `recording` is set, so a thread that cannot start leaves no frame accepted.
int ReelcapPlugin::StartEncodingThread() {
  try {
    encodingThread = std::thread(&ReelcapPlugin::EncodingThread, this);
    return 0;
  } catch (const std::system_error& error) {
    // On this path no encoding thread exists, so the set-up thread itself writes the trailer and
    // releases everything before reporting -5.
    stopRequested = true;
    FinishOutput();
    CleanupFFmpeg();
    OutLine(std::string("[Reelcap] Failed to start encoding thread: ") + error.what());
    return -5;
  }
}

// Any failure in SetUpEncoding releases whatever it had built, so a failed start leaves no
// contexts, file handle or encoder behind; the free calls leave their pointers null.
int ReelcapPlugin::InitializeFFmpeg(const std::string& path, int w, int h, int rate) {
  OutLine("DEBUG: InitializeFFmpeg called with FPS = " + std::to_string(rate));
  const int result = SetUpEncoding(path, w, h, rate);
  if (result != 0) {
    ReleaseFFmpeg();
    return result;
  }
  frameCount = 0;
  startTime = SteadyMilliseconds();
  return 0;
}

// Each failure returns at once with -5 and leaves the rest to the caller's ReleaseFFmpeg; the
// steps must keep their order because each uses what the earlier ones made.
int ReelcapPlugin::SetUpEncoding(const std::string& path, int w, int h, int rate) {
  if (avformat_alloc_output_context2(&formatContext, nullptr, "avi", path.c_str()) < 0 || formatContext == nullptr)
    return SetUpFailure("Could not create output context for avi");
  // The preference is read once here, so a change during a recording only affects the next one.
  const bool h264 = EncodesH264();
  if (CreateEncoder(h264) != 0) return -5;
  videoStream = avformat_new_stream(formatContext, nullptr);
  if (videoStream == nullptr) return SetUpFailure("Failed to create video stream");
  codecContext = avcodec_alloc_context3(encoder->Codec());
  if (codecContext == nullptr) return SetUpFailure("Failed to allocate codec context");
  AVDictionary* options = nullptr;
  ConfigureCodec(h264, w, h, rate, &options);
  // The global-header flag must be set before Open, because the encoder reads the context's flags
  // when it opens.
  if (formatContext->oformat->flags & AVFMT_GLOBALHEADER) codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = encoder->Open(codecContext, &options);
  av_dict_free(&options);
  if (result < 0) return SetUpFailure("Failed to open codec: " + FfmpegErrorText(result));
  // Copied only after Open, since opening is what completes the context the stream parameters come
  // from.
  result = avcodec_parameters_from_context(videoStream->codecpar, codecContext);
  if (result < 0) return SetUpFailure("Failed to copy codec parameters: " + FfmpegErrorText(result));
  videoStream->time_base = codecContext->time_base;
  // The || short-circuits, so the output file is opened only once the frame and packet exist.
  if (AllocateFrameAndPacket() != 0 || OpenOutput(path) != 0) return -5;
  result = avformat_write_header(formatContext, nullptr);
  if (result < 0) return SetUpFailure("Failed to write header: " + FfmpegErrorText(result));
  return 0;
}

// H.264 through FFmpeg's "libopenh264" when it has one, else through OpenH264 itself; FFV1 through FFmpeg.
int ReelcapPlugin::CreateEncoder(bool h264) {
  if (!h264) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (codec == nullptr) return SetUpFailure("FFV1 encoder not found");
    OutLine("Using FFV1 encoder");
    encoder = std::make_unique<FfmpegVideoEncoder>(codec);
    return 0;
  }
  if (const AVCodec* codec = avcodec_find_encoder_by_name("libopenh264"))
    encoder = std::make_unique<FfmpegVideoEncoder>(codec);
  else
    encoder = OpenH264VideoEncoder::Create();
  if (encoder == nullptr) return SetUpFailure("OpenH264 encoder not found");
  OutLine("Using H.264 encoder: libopenh264");
  return 0;
}

void ReelcapPlugin::ConfigureCodec(bool h264, int w, int h, int rate, AVDictionary** options) {
  codecContext->codec_type = AVMEDIA_TYPE_VIDEO;
  codecContext->width = w;
  codecContext->height = h;
  // With a time base of 1/rate, a pts counts frames: at 10 fps, pts 5 is 0.5 s.
  codecContext->time_base = AVRational{1, rate};
  codecContext->framerate = AVRational{rate, 1};
  OutLine("DEBUG: Setting time_base = {1, " + std::to_string(rate) + "} and framerate = {" + std::to_string(rate) +
          ", 1}");
  codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
  // One keyframe per second of video: at 30 fps, every 30th frame.
  codecContext->gop_size = rate;
  // With no B-frames, packets leave the encoder in display order.
  codecContext->max_b_frames = 0;
  if (h264) {
    codecContext->codec_id = AV_CODEC_ID_H264;
    // For example, a height of 720 passes the 480 row and stops at the 720 row, so the rate is
    // 4,000,000 bit/s.
    codecContext->bit_rate = BitRateForHeight(h);
    av_dict_set(options, "profile", "main", 0);
    av_dict_set(options, "level", "3.1", 0);
  } else {
    codecContext->codec_id = AV_CODEC_ID_FFV1;
    // FFV1 takes `level` as its bitstream version.
    codecContext->level = 3;
    // Slice threads, as many as FFmpeg chooses: one thread fell behind the command line's default.
    codecContext->thread_count = 0;
  }
}

// One YUV420P frame of the recording's size, 32-byte aligned, is reused for every picture;
// EncodeFrame makes it writable before each use.
int ReelcapPlugin::AllocateFrameAndPacket() {
  encoderFrame = av_frame_alloc();
  packet = av_packet_alloc();
  if (encoderFrame == nullptr || packet == nullptr) return SetUpFailure("Failed to allocate frame or packet");
  encoderFrame->format = codecContext->pix_fmt;
  encoderFrame->width = codecContext->width;
  encoderFrame->height = codecContext->height;
  const int result = av_frame_get_buffer(encoderFrame, 32);
  if (result < 0) return SetUpFailure("Failed to allocate frame buffer: " + FfmpegErrorText(result));
  return 0;
}

// Only files: another scheme would open a connection or a pipe.
int ReelcapPlugin::OpenOutput(const std::string& path) {
  // Formats that do their own I/O need no AVIOContext.
  if (formatContext->oformat->flags & AVFMT_NOFILE) return 0;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int result = avio_open2(&formatContext->pb, path.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
  av_dict_free(&options);
  if (result < 0) return SetUpFailure("Failed to open output file: " + FfmpegErrorText(result));
  return 0;
}

// Results: -2 when not recording or stopping, -3 for a bad buffer, a full queue or a failed copy,
// otherwise 0 with the bytes copied, so the caller's buffer may be reused at once.
int ReelcapPlugin::AddFrame(const uint8_t* bytes, int count, int w, int h, int format) {
  if (!recording) return -2;
  if (count < 0 || (bytes == nullptr && count > 0)) {
    ErrLine("Invalid frame buffer or size: " + std::to_string(count));
    return -3;
  }
  const auto size = static_cast<size_t>(count);
  try {
    std::lock_guard lock(queueMutex);
    // Checked again under the lock, since a stop may have taken effect after the first check; a
    // stop set under this lock therefore refuses every later frame.
    if (!recording || stopRequested) return -2;
    // For example, with 200 MiB queued, a 60 MiB frame is refused, since 60 exceeds the 56 MiB
    // left of the 256 MiB bound.
    if (queuedBytes != 0 && size > kQueueBound - queuedBytes) {
      ErrLine("Frame queue full, frame refused");
      return -3;
    }
    // A null pointer with count 0 copies nothing. Each frame is stamped on the steady clock when
    // it is queued.
    frameQueue.push_back(FrameItem{std::vector<uint8_t>(bytes, bytes + size), w, h, format, SteadyMilliseconds()});
    queuedBytes += size;
    return 0;
  } catch (const std::exception& error) {
    ErrLine(std::string("Failed to copy frame: ") + error.what());
    return -3;
  }
}

// The oldest frame; none while the queue is empty; the end once the stop is set and the queue empty. The stop is
// set under the queue's lock and no frame is accepted after it, so that empty queue is final.
ReelcapPlugin::Take ReelcapPlugin::TakeFrame(FrameItem& item) {
  std::lock_guard lock(queueMutex);
  if (frameQueue.empty()) return stopRequested ? Take::End : Take::None;
  item = std::move(frameQueue.front());
  frameQueue.pop_front();
  // Kept equal to the bytes of the queued frames, which the bound in AddFrame relies on.
  queuedBytes -= item.data.size();
  return Take::Frame;
}

// Drains every frame queued before the stop, then flushes and writes the trailer itself, so
// StopRecording's join also waits for the file to be finished.
void ReelcapPlugin::EncodingThread() {
  OutLine("[Reelcap] Encoding thread started");
  FrameItem item;
  for (Take taken; (taken = TakeFrame(item)) != Take::End;) {
    if (taken == Take::None) {
      // An empty queue is polled every 10 ms rather than waited on.
      Sleep(10);
      continue;
    }
    const int result =
        EncodeFrame(item.data.data(), static_cast<int>(item.data.size()), item.width, item.height, item.format);
    // Only frames that encode advance frameCount, so the stored pts stay contiguous even after a
    // failed frame.
    if (result == 0)
      ++frameCount;
    else
      ErrLine("Failed to encode frame, error: " + std::to_string(result));
  }
  FinishOutput();
  OutLine("[Reelcap] Encoding thread finished");
}

int ReelcapPlugin::EncodeFrame(const uint8_t* bytes, int count, int w, int h, int format) {
  int result = av_frame_make_writable(encoderFrame);
  if (result < 0) {
    ErrLine("Failed to make frame writable: " + FfmpegErrorText(result));
    return -3;
  }
  result = ConvertFrame(bytes, count, w, h, format, encoderFrame);
  if (result != 0) {
    ErrLine("Failed to convert frame to YUV420P");
    return result;
  }
  // For example, the fourth frame to encode gets pts 3, which is 0.3 s at 10 fps.
  encoderFrame->pts = frameCount;
  result = encoder->SendFrame(encoderFrame);
  if (result < 0) {
    ErrLine("Failed to send frame to encoder: " + FfmpegErrorText(result));
    return -3;
  }
  return WritePendingPackets();
}

int ReelcapPlugin::WritePendingPackets() {
  for (;;) {
    int result = encoder->ReceivePacket(packet);
    // EAGAIN means the encoder needs more input; EOF only follows the end being sent; neither is a
    // failure.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) {
      ErrLine("Error during encoding: " + FfmpegErrorText(result));
      return -3;
    }
    result = WritePacket(packet);
    // Unreferenced after each write so the same packet can receive the next one.
    av_packet_unref(packet);
    if (result < 0) return -3;
  }
}

// A packet that cannot be written fails the recording's output, which the stop reports.
int ReelcapPlugin::WritePacket(AVPacket* written) {
  // The muxer may change the stream's time base when it writes the header, so packets leave the
  // codec's 1/rate base here.
  av_packet_rescale_ts(written, codecContext->time_base, videoStream->time_base);
  written->stream_index = videoStream->index;
  const int result = av_interleaved_write_frame(formatContext, written);
  if (result < 0) {
    ErrLine("Failed to write packet: " + FfmpegErrorText(result));
    outputFailed = true;
  }
  return result;
}

// The encoder's last packets and the trailer; a write that fails marks the output failed.
void ReelcapPlugin::FinishOutput() {
  if (codecContext != nullptr) {
    // A null frame tells the encoder the input has ended; packets are then drained until
    // ReceivePacket stops returning 0.
    encoder->SendFrame(nullptr);
    AVPacket* flushPacket = av_packet_alloc();
    while (flushPacket != nullptr && encoder->ReceivePacket(flushPacket) == 0) {
      // A failure here is not returned; WritePacket already marked the output failed.
      WritePacket(flushPacket);
      av_packet_unref(flushPacket);
    }
    av_packet_free(&flushPacket);
  }
  if (formatContext == nullptr) return;
  const int result = av_write_trailer(formatContext);
  if (result < 0) {
    ErrLine("Failed to write trailer: " + FfmpegErrorText(result));
    outputFailed = true;
  }
}

int ReelcapPlugin::StopRecording() {
  if (!recording) return -2;
  OutLine("[Reelcap] Stopping recording...");
  {
    std::lock_guard lock(queueMutex);
    // Set under the queue lock so AddFrame and TakeFrame see it together with the queue's
    // contents.
    stopRequested = true;
  }
  // The join must finish before CleanupFFmpeg, because the thread still uses the contexts while it
  // drains the queue and writes the trailer.
  if (encodingThread.joinable()) {
    OutLine("[Reelcap] Waiting for encoding thread to finish...");
    encodingThread.join();
  }
  Sleep(200);
  CleanupFFmpeg();
  recording = false;
  OutLine("[Reelcap] Recording stopped");
  // Returns -3 when any packet or the trailer failed to write, even though the rest of the stop
  // succeeded.
  return outputFailed ? -3 : 0;
}

void ReelcapPlugin::CleanupFFmpeg() {
  OutLine("[Reelcap] Starting FFmpeg cleanup");
  ReleaseFFmpeg();
  // Checked after release, when the file is closed and its size final; the check only warns.
  CheckOutputFile();
}

void ReelcapPlugin::ReleaseFFmpeg() {
  // The FFmpeg free calls null their pointers, so a second release does no harm; the scaler is
  // nulled by hand because sws_freeContext leaves it as it was.
  av_frame_free(&mjpegFrame);
  av_frame_free(&encoderFrame);
  av_packet_free(&packet);
  encoder.reset();
  avcodec_free_context(&codecContext);
  sws_freeContext(scaler);
  scaler = nullptr;
  if (formatContext != nullptr) {
    // Freeing the format context does not close its file, so the file is closed first.
    if (!(formatContext->oformat->flags & AVFMT_NOFILE)) avio_closep(&formatContext->pb);
    avformat_free_context(formatContext);
    formatContext = nullptr;
  }
  videoStream = nullptr;
}

void ReelcapPlugin::CheckOutputFile() const {
  if (outputPath.empty()) return;
  // Opened at the end, so tellg gives the file's size.
  std::ifstream file(outputPath, std::ios::binary | std::ios::ate);
  if (!file)
    ErrLine("WARNING: Output file does not exist or is not accessible: " + outputPath);
  else if (file.tellg() == 0)
    ErrLine("WARNING: Output file is empty: " + outputPath);
}

}  // namespace reelcap
