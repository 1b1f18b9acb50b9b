// A call on a camera's video stream as a fault plan sees it.
#pragma once

#include <cstdint>
#include <functional>

namespace winsim {

// One call of a source reader on the camera's stream, with the count its rules start from: `index` is the read's
// number (0-based), or for calls that are no read the reads the reader completed before it.
struct StreamCall {
  enum class Kind {
    kPresence,    // the camera as each call finds it: an unplug takes it out of the world
    kNativeType,  // GetNativeMediaType, `index` the type's: a failing result refuses it
    kReadSample,  // ReadSample: a failing result refuses it
    kFrame,       // a read waiting for its frame: a time-out never lets it complete (until a flush); a hang holds
                  // it until its gate opens
    kRead,        // a read's completion: a result completes it with that status and no sample; a missing sample
                  // with its stream flags (end of stream: without taking a frame)
    kBuffer,      // the buffer of a read's sample: a short answer leaves `bytes` in it
    kLock,        // Lock of that buffer: a failing result
    kConvert,     // ConvertToContiguousBuffer of that sample: a failing result
    kFlush,       // Flush: a failing result refuses it, cancelling nothing
    kCallback,    // the reader callback's call for a read that has completed (no longer pending): a hang holds the
                  // call until its gate opens
  };
  Kind kind = Kind::kRead;
  uint32_t index = 0;
  bool gone = false;  // kReadSample: the camera has left the world

  // Calls of `kind` from read `first` on: their index at least `first`.
  static std::function<bool(const StreamCall&)> From(Kind kind, uint32_t first = 0);
  // Calls of `kind` whose index is `index`.
  static std::function<bool(const StreamCall&)> At(Kind kind, uint32_t index);
  // ReadSample calls that find the camera gone.
  static std::function<bool(const StreamCall&)> ReadsOfAGoneCamera();
};

}  // namespace winsim
