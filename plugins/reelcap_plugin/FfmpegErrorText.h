// FFmpeg's text for one of its error codes.
#pragma once

#include <string>

namespace reelcap {

std::string FfmpegErrorText(int error);

}  // namespace reelcap
