// The recording plug-in in the sample host: a camera's frames recorded into AVI files through the plug-in.
#include "RecordingDemo.h"

#include <reelcap_plugin/ReelcapPluginCApi.h>
#include <winsim/HostApp.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <zelkorsdk.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace zksample {

namespace {

using winsim::dart::Int;
using winsim::dart::String;

// One recording of the demo: the encoder the plug-in uses, whether the source stream should be
// MJPG, and the file name in the working folder.
struct RecordingPlan {
  int preference;  // the plug-in's encoding preference: 0 FFV1, 1 H.264
  bool fromMjpg;
  const char* file;
};

// Returns the first format whose MJPG-ness matches. The pointer points into formats and is valid
// only while that vector lives.
const ZkFormat* ChooseFormat(const std::vector<ZkFormat>& formats, bool mjpg) {
  for (const ZkFormat& format : formats)
    if ((format.format == ZK_IMAGE_FORMAT_MJPG) == mjpg) return &format;
  return nullptr;
}

// Packets of the file's video stream, as libavformat reads them.
int FramesReadBack(const std::string& path) {
  AVFormatContext* input = nullptr;
  // Returns -1 when the file cannot be opened, so the printed count tells a missing file apart
  // from one with no video.
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return -1;
  int frames = 0;
  AVPacket* packet = av_packet_alloc();
  while (packet != nullptr && av_read_frame(input, packet) == 0) {
    // Only packets of video streams count; the comparison adds 1 or 0.
    frames += input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return frames;
}

// Streams the camera in `format` and hands every frame to the plug-in; the frames it accepted.
int HandInFrames(const std::shared_ptr<ZkCamera>& camera, const ZkFormat& format, double seconds) {
  // Sized at four bytes per pixel. size starts each fetch at this capacity and is then passed on
  // as the frame's length.
  std::vector<uint8_t> buffer(static_cast<size_t>(format.width) * format.height * 4);
  int handedIn = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int size = static_cast<int>(buffer.size());
    // Fetches that do not return OK are skipped until time runs out, so a stalled camera yields 0
    // frames rather than an error.
    if (ZkGetImage(camera, buffer.data(), &size, 1000) != ZK_CAPTURE_RESULT_OK) continue;
    // Only frames the plug-in accepts, by returning 0, are counted.
    handedIn += addVideoFrameBuffer(buffer.data(), size, format.width, format.height, format.format) == 0;
  }
  return handedIn;
}

bool Record(winsim::HostApp& host, const std::shared_ptr<ZkCamera>& camera, const ZkFormat& format,
            const RecordingPlan& plan, double seconds) {
  const std::string path = (std::filesystem::current_path() / plan.file).string();
  // The preference goes to the plug-in directly, before startRecording is sent over the channel.
  setVideoEncodingPreference(plan.preference);
  const winsim::HostReply started = host.Call("reelcap", "startRecording",
                                              winsim::dart::Map({{String("outputPath"), String(path)},
                                                                 {String("width"), Int(format.width)},
                                                                 {String("height"), Int(format.height)},
                                                                 {String("fps"), Int(format.framerate)}}));
  // Both the call and its integer value, which must be 0, have to succeed; otherwise nothing is
  // streamed.
  if (!started.IsSuccess() || std::get<int32_t>(started.value) != 0) return false;
  if (ZkSetFormat(camera, format) != 0 || ZkStartStreaming(camera) != 0) return false;
  const int handedIn = HandInFrames(camera, format, seconds);
  ZkStopStreaming(camera);
  // The stop encodes every frame still queued.
  host.Call("reelcap", "stopRecording", {}, std::chrono::minutes(5));
  std::cout << "recorded " << path << ": " << handedIn << " frames handed in, " << FramesReadBack(path)
            << " read back\n";
  return true;
}

}  // namespace

int RunRecordingDemo(int index, double seconds) {
  std::shared_ptr<ZkCamera> camera = ZkInitialCameraDevice(index);
  if (!camera || ZkOpen(camera) != 0) return 1;
  std::vector<ZkFormat> formats;
  ZkGetFormatList(camera, formats);
  winsim::HostApp host;
  host.Register(ReelcapPluginCApiRegisterWithRegistrar);
  // The plans run in this order, each into its own file, so the second does not overwrite the
  // first.
  static constexpr RecordingPlan kPlans[] = {{1, false, "zksample-h264.avi"}, {0, true, "zksample-ffv1.avi"}};
  int result = 0;
  for (const RecordingPlan& plan : kPlans) {
    const ZkFormat* format = ChooseFormat(formats, plan.fromMjpg);
    // Without a format of the wanted kind, the first listed format is used, so a camera without
    // MJPG still gets both recordings.
    if (format == nullptr) format = formats.empty() ? nullptr : &formats.front();
    // A failed plan sets the result to 1, but the next plan still runs.
    if (format == nullptr || !Record(host, camera, *format, plan, seconds)) result = 1;
  }
  // The plug-in host is shut down before the camera is closed.
  host.Shutdown();
  ZkClose(camera);
  return result;
}

}  // namespace zksample
