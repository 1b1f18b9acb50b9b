// The recording plug-in: the "reelcap" channel and the recorder behind it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <flutter/encodable_value.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>
#include <flutter/plugin_registrar_windows.h>

#include "VideoEncoder.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace reelcap {

// Threads: the channel, StartRecording and StopRecording run on the platform thread; AddFrame on any thread (the
// queue is guarded by queueMutex); the FFmpeg and TurboJPEG state belongs to the encoding thread while it runs.
class ReelcapPlugin : public flutter::Plugin {
 public:
  static void RegisterWithRegistrar(flutter::PluginRegistrarWindows* registrar);

  // The exports' side: the frame goes to the last constructed plug-in; the preference to the next recording.
  static int AddFrameToInstance(const uint8_t* buffer, int size, int width, int height, int format);
  static int SetVideoEncodingPreference(int encoding);

  ReelcapPlugin();
  ~ReelcapPlugin() override;
  ReelcapPlugin(const ReelcapPlugin&) = delete;
  ReelcapPlugin& operator=(const ReelcapPlugin&) = delete;

  void HandleMethodCall(const flutter::MethodCall<flutter::EncodableValue>& call,
                        std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result);

  int StartRecording(const std::string& path, int width, int height, int fps);
  // 0; -2 while idle; -3 when a packet or the trailer could not be written (the recorder is idle afterwards too).
  int StopRecording();
  int AddFrame(const uint8_t* bytes, int count, int width, int height, int format);

 private:
  struct FrameItem {
    std::vector<uint8_t> data;
    int width;
    int height;
    int format;
    int64_t captureTimeMs;
  };

  void HandleStartRecording(const flutter::EncodableValue* arguments,
                            flutter::MethodResult<flutter::EncodableValue>& result);
  void HandleAddFrame(const flutter::EncodableValue* arguments, flutter::MethodResult<flutter::EncodableValue>& result);

  static bool EncodesH264();
  int InitializeFFmpeg(const std::string& path, int width, int height, int fps);
  int SetUpEncoding(const std::string& path, int width, int height, int fps);
  int CreateEncoder(bool h264);
  void ConfigureCodec(bool h264, int width, int height, int fps, AVDictionary** options);
  int AllocateFrameAndPacket();
  int OpenOutput(const std::string& path);
  int StartEncodingThread();
  void EncodingThread();
  enum class Take { Frame, None, End };
  Take TakeFrame(FrameItem& item);
  int EncodeFrame(const uint8_t* bytes, int count, int width, int height, int format);
  int WritePendingPackets();
  int WritePacket(AVPacket* packet);
  void FinishOutput();
  void CleanupFFmpeg();
  void ReleaseFFmpeg();
  void CheckOutputFile() const;

  int ConvertFrame(const uint8_t* bytes, int count, int width, int height, int format, AVFrame* destination);
  int DecodeMjpegFrame(const uint8_t* bytes, int count, AVFrame* destination);
  int DecodeAndScaleJpeg(const uint8_t* bytes, int count, AVFrame* destination);

  std::atomic<bool> recording{false};
  std::atomic<bool> stopRequested{false};
  std::string outputPath;
  int width = 0;
  int height = 0;
  int fps = 30;
  int64_t startTime = 0;
  std::deque<FrameItem> frameQueue;
  size_t queuedBytes = 0;  // bytes held by frameQueue
  std::mutex queueMutex;
  std::thread encodingThread;
  AVFormatContext* formatContext = nullptr;
  AVCodecContext* codecContext = nullptr;
  std::unique_ptr<VideoEncoder> encoder;
  AVFrame* encoderFrame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  AVStream* videoStream = nullptr;
  int64_t frameCount = 0;
  bool outputFailed = false;  // a packet or the trailer was not written; the encoding thread's while it runs
  void* jpegDecompressor = nullptr;
  AVFrame* mjpegFrame = nullptr;
};

}  // namespace reelcap
