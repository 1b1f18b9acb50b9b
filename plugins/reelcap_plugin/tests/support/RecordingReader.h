// Reads a recording back with libavformat and decodes it with libavcodec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reelcap_test {

struct DecodedPicture {
  int64_t pts = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> luma;  // tightly packed
};

struct Recording {
  bool opened = false;
  std::string container;  // libavformat's name of the format it found
  std::string codec;      // "h264", "ffv1"
  std::string tag;        // the stream's FourCC
  int width = 0;
  int height = 0;
  int timeBaseNum = 0;
  int timeBaseDen = 0;
  int profile = 0;
  int level = 0;
  int extradataSize = 0;
  std::vector<int64_t> packetPts;
  std::vector<bool> keyPackets;
  std::vector<DecodedPicture> pictures;

  // Frame numbers drawn in the pictures, in decoding order.
  std::vector<int> FrameNumbers() const;
  // The longest run of packets without a key packet, counting from a key packet to the next.
  int LongestKeyInterval() const;
};

Recording ReadRecording(const std::string& path);

// The AVI main header's fields: microseconds per frame and maximum bytes per second.
struct AviMainHeader {
  uint32_t microSecPerFrame = 0;
  uint32_t maxBytesPerSec = 0;
};
AviMainHeader ReadAviMainHeader(const std::string& path);

}  // namespace reelcap_test
