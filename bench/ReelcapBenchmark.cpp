// Recording throughput: the recording plug-in (through its exports) against the ffmpeg command line at the same
// settings, on the same camera-like frames, measured in one run; prints both frame rates and their ratio.
#include <reelcap_plugin/ReelcapPluginCApi.h>
#include <turbojpeg.h>
#include <winsim/HostApp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zelkorsdk.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using winsim::dart::Int;
using winsim::dart::String;

// Each row encodes 60 frames, which is two seconds of video at 30 fps; the command line's rate is
// 60 divided by its wall time.
constexpr int kFrames = 60;
constexpr int kFps = 30;
// The plug-in's stop waits this long after the encoding thread ends.
constexpr double kStopWait = 0.2;

// One benchmark case; main walks eight of them, crossing the codec, the input format and two frame
// sizes.
struct Row {
  int preference;  // 0 FFV1, 1 H.264
  int format;      // ZK_IMAGE_FORMAT_YUY2 or ZK_IMAGE_FORMAT_MJPG
  int width;
  int height;
  // Only the command line's -b:v reads this; the FFV1 rows carry 0, and RunPlugin never passes it
  // to the plug-in.
  int bitRate;  // the plug-in's H.264 rate at this height
};

// Camera-like frames: a moving pattern with sensor noise, from a fixed seed; YUY2 bytes or JPEGs of them.
std::vector<std::vector<uint8_t>> MakeFrames(const Row& row) {
  // The fixed seed gives every row of a given size the same noise, so the plug-in and the command
  // line encode identical bytes.
  std::mt19937 random(12345);
  std::normal_distribution<double> noise(0.0, 4.0);
  const int w = row.width;
  const int h = row.height;
  // u and v hold one sample per two columns on every row (4:2:2), so a 1920x1080 frame has
  // 960x1080 samples in each.
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * h), v(u.size());
  tjhandle compressor = tjInitCompress();
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < kFrames; ++n) {
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        // The pattern shifts by 6 columns and 3 rows per frame, so successive frames differ as a
        // moving scene would; the noise is added and then clamped to 16..235.
        const double pattern = 128 + 60 * std::sin((c + 6 * n) * 0.02) * std::cos((r - 3 * n) * 0.015);
        y[static_cast<size_t>(r) * w + c] = static_cast<uint8_t>(std::clamp(pattern + noise(random), 16.0, 235.0));
        // Chroma is written once per pixel pair, at the even column, which matches the w/2 row
        // width of u and v.
        if (c % 2 == 0) {
          u[static_cast<size_t>(r) * (w / 2) + c / 2] = static_cast<uint8_t>(128 + 40 * std::sin((r + n) * 0.01));
          v[static_cast<size_t>(r) * (w / 2) + c / 2] = static_cast<uint8_t>(128 + 40 * std::cos((c - n) * 0.01));
        }
      }
    if (row.format == ZK_IMAGE_FORMAT_MJPG) {
      const unsigned char* planes[] = {y.data(), u.data(), v.data()};
      const int strides[] = {w, w / 2, w / 2};
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      // The JPEG is encoded at quality 85 with 4:2:2 sampling, from the planes; TurboJPEG
      // allocates the buffer, so it is copied into the frame before tjFree.
      tjCompressFromYUVPlanes(compressor, planes, w, strides, h, TJSAMP_422, &jpeg, &size, 85, TJFLAG_FASTDCT);
      frames.emplace_back(jpeg, jpeg + size);
      tjFree(jpeg);
    } else {
      std::vector<uint8_t> yuy2;
      yuy2.reserve(static_cast<size_t>(w) * h * 2);
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; c += 2) {
          const size_t i = static_cast<size_t>(r) * w + c;
          const size_t k = static_cast<size_t>(r) * (w / 2) + c / 2;
          // YUY2 packs each pixel pair as Y0 U Y1 V, 4 bytes per 2 pixels, hence the w*h*2
          // reservation.
          yuy2.insert(yuy2.end(), {y[i], u[k], y[i + 1], v[k]});
        }
      frames.push_back(std::move(yuy2));
    }
  }
  tjDestroy(compressor);
  return frames;
}

// Counts the packets a demuxer reads back from the plug-in's file, or returns -1 when it cannot
// open; main compares this with the accepted frames.
int PacketsInFile(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return -1;
  int packets = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(input, packet) == 0) {
    ++packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return packets;
}

struct PluginRun {
  double fps;
  int accepted;
  int readBack;
};

// Frames over the time from the first frame handed in to the stop's return, less the stop's wait; a full queue is
// retried.
PluginRun RunPlugin(const Row& row, const std::vector<std::vector<uint8_t>>& frames, const std::string& path) {
  // A fresh host per row, so no recorder state carries over between rows.
  winsim::HostApp host;
  host.Register(ReelcapPluginCApiRegisterWithRegistrar);
  // The codec is chosen through the plug-in's exported C function before startRecording.
  setVideoEncodingPreference(row.preference);
  host.Call("reelcap", "startRecording",
            winsim::dart::Map({{String("outputPath"), String(path)},
                               {String("width"), Int(row.width)},
                               {String("height"), Int(row.height)},
                               {String("fps"), Int(kFps)}}));
  int accepted = 0;
  const Clock::time_point start = Clock::now();
  // A result of -3 is retried after 1 ms, so a full queue slows the feeder rather than losing
  // frames; any other nonzero result is not counted.
  std::thread feeder([&] {
    for (const std::vector<uint8_t>& frame : frames) {
      int result;
      while ((result = addVideoFrameBuffer(frame.data(), static_cast<int>(frame.size()), row.width, row.height,
                                           row.format)) == -3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // accepted is written only by the feeder and read only after the join.
      accepted += result == 0;
    }
  });
  feeder.join();
  // The five-minute limit lets the stop wait for the queued frames to be encoded, which keeps all
  // encoding inside the measured time.
  host.Call("reelcap", "stopRecording", {}, std::chrono::minutes(5));
  // Example: 2.2 s measured less the 0.2 s wait leaves 2.0 s, and 60 accepted frames give 30 fps.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count() - kStopWait;
  host.Shutdown();
  return {accepted / seconds, accepted, PacketsInFile(path)};
}

// Uses libopenh264 when ffmpeg lists it and libx264 otherwise; the spaces around the name stop a
// longer encoder name from matching.
std::string H264CommandLineEncoder() {
  return std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' libopenh264 '") == 0 ? "libopenh264"
                                                                                                 : "libx264";
}

// The command line's frame rate on the same frames, from a file, with its default threads.
double RunCommandLine(const Row& row, const std::vector<std::vector<uint8_t>>& frames,
                      const std::filesystem::path& folder, const std::string& h264Encoder) {
  // All frames go into one file, a JPEG stream for MJPG and raw YUY2 otherwise; the stream is
  // closed at the block's end, before ffmpeg reads it.
  const std::string input = (folder / (row.format == ZK_IMAGE_FORMAT_MJPG ? "in.mjpg" : "in.yuv")).string();
  {
    std::ofstream file(input, std::ios::binary);
    for (const std::vector<uint8_t>& frame : frames)
      file.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
  const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
  // Raw input needs its size and pixel format stated, while the MJPEG demuxer reads the size from
  // each JPEG.
  const std::string source = row.format == ZK_IMAGE_FORMAT_MJPG
                                 ? "-f mjpeg -framerate " + std::to_string(kFps)
                                 : "-f rawvideo -pix_fmt yuyv422 -s " + size + " -r " + std::to_string(kFps);
  // Both codecs get a key frame every 30 frames, one second at kFps.
  const std::string gop = " -g " + std::to_string(kFps);
  const std::string codec = row.preference == 0 ? "-c:v ffv1 -level 3" + gop
                                                : "-c:v " + h264Encoder + " -b:v " + std::to_string(row.bitRate) + gop +
                                                      " -bf 0 -profile:v main";
  // The output is converted to 4:2:0 AVI; the timing also covers ffmpeg's start-up and the reading
  // of the input file.
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + source + " -i " + input + " " + codec +
                              " -pix_fmt yuv420p " + (folder / "cli.avi").string();
  const Clock::time_point start = Clock::now();
  // A failed run gives 0 fps, which main prints as a ratio of 0.
  if (std::system(command.c_str()) != 0) return 0;
  return kFrames / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  if (std::system("command -v ffmpeg >/dev/null") != 0) {
    std::printf("the ffmpeg command line is missing (scripts/bench.sh installs it)\n");
    return 1;
  }
  // One folder serves every row: the input, plugin.avi and cli.avi are overwritten per row, and
  // the folder is removed at the end.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "reelcap-benchmark";
  std::filesystem::create_directories(folder);
  const std::string h264Encoder = H264CommandLineEncoder();
  // The H.264 rows use 8000000 at 1080 lines and 4000000 at 720.
  static constexpr Row kRows[] = {
      {0, ZK_IMAGE_FORMAT_YUY2, 1920, 1080, 0},       {0, ZK_IMAGE_FORMAT_MJPG, 1920, 1080, 0},
      {0, ZK_IMAGE_FORMAT_YUY2, 1280, 720, 0},        {0, ZK_IMAGE_FORMAT_MJPG, 1280, 720, 0},
      {1, ZK_IMAGE_FORMAT_YUY2, 1920, 1080, 8000000}, {1, ZK_IMAGE_FORMAT_MJPG, 1920, 1080, 8000000},
      {1, ZK_IMAGE_FORMAT_YUY2, 1280, 720, 4000000},  {1, ZK_IMAGE_FORMAT_MJPG, 1280, 720, 4000000},
  };
  std::printf("%d frames per row at %d fps; command line H.264 encoder: %s\n", kFrames, kFps, h264Encoder.c_str());
  std::printf("%-5s %-5s %-10s %12s %14s %7s %9s %10s\n", "codec", "input", "size", "plug-in fps", "command fps",
              "ratio", "accepted", "read back");
  for (const Row& row : kRows) {
    const std::vector<std::vector<uint8_t>> frames = MakeFrames(row);
    // The plug-in runs first, then the command line, on the same frames.
    const PluginRun plugin = RunPlugin(row, frames, (folder / "plugin.avi").string());
    const double commandLine = RunCommandLine(row, frames, folder, h264Encoder);
    // A row whose read-back packets differ from its accepted frames is flagged.
    std::printf("%-5s %-5s %4dx%-5d %12.1f %14.1f %7.2f %9d %10d%s\n", row.preference == 0 ? "FFV1" : "H.264",
                row.format == ZK_IMAGE_FORMAT_MJPG ? "MJPG" : "YUY2", row.width, row.height, plugin.fps, commandLine,
                commandLine > 0 ? plugin.fps / commandLine : 0.0, plugin.accepted, plugin.readBack,
                plugin.accepted == plugin.readBack ? "" : "  FRAMES DIFFER");
    // Flushing prints each row as soon as it has been measured.
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
