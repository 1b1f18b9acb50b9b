// Test pictures for the recorder: a gradient with the frame number drawn in blocks, in every camera format.
#pragma once

#include <cstdint>
#include <vector>

namespace reelcap_test {

// A picture in full-resolution Y, U and V planes (BT.601, limited range).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
};

// The frame number's 8 bits are blocks in the top band: bright for 1, dark for 0. Their places are fractions of the
// picture, so a scaled picture keeps them readable.
Picture MakePicture(int width, int height, int frameNumber);

// The picture's bytes in a ZK_IMAGE_FORMAT layout (tightly packed; a JPEG for MJPG).
std::vector<uint8_t> FormatBytes(const Picture& picture, int format);

// The frame number read from a luma plane, or -1 when a block is neither bright nor dark.
int ReadFrameNumber(const uint8_t* luma, int linesize, int width, int height);

// PSNR of a luma plane against the picture's Y plane of the same size, in dB.
double LumaPsnr(const Picture& expected, const uint8_t* luma, int linesize);

}  // namespace reelcap_test
