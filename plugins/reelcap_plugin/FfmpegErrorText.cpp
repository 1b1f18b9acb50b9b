// FFmpeg's text for one of its error codes.
#include "FfmpegErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace reelcap {

std::string FfmpegErrorText(int error) {
  char text[64] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

}  // namespace reelcap
