// The calls on a video stream that a fault rule matches.
#include <winsim/StreamCall.h>

namespace winsim {

std::function<bool(const StreamCall&)> StreamCall::From(Kind kind, uint32_t first) {
  return [=](const StreamCall& c) { return c.kind == kind && c.index >= first; };
}

std::function<bool(const StreamCall&)> StreamCall::At(Kind kind, uint32_t index) {
  return [=](const StreamCall& c) { return c.kind == kind && c.index == index; };
}

std::function<bool(const StreamCall&)> StreamCall::ReadsOfAGoneCamera() {
  return [](const StreamCall& c) { return c.kind == Kind::kReadSample && c.gone; };
}

}  // namespace winsim
