// Frames for the application's own threads, outside the channel.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <zelkorsdk_plugin/zelkorsdk_plugin_c_api.h>

#include "CameraHandleManager.h"

namespace {

// Stored for an unknown handle, a size with no buffer, a failed allocation and any exception, so
// outResult alone cannot tell these apart.
constexpr int kRefused = ZK_CAPTURE_RESULT_NO_DEVICE;

// width x height x 3 when it is a size above 0 that an int can carry, else 0.
int FrameCapacity(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // Widened before multiplying: 1920 x 1080 gives 6220800, while 40000 x 40000 gives 4800000000,
  // above the int range, so the result is 0.
  const int64_t capacity = int64_t{width} * height * 3;
  return capacity > std::numeric_limits<int>::max() ? 0 : static_cast<int>(capacity);
}

void Store(int* outResult, int value) {
  if (outResult != nullptr) *outResult = value;
}

uint8_t* Capture(int handleId, int* outResult, int timeoutMs, int width, int height) {
  std::shared_ptr<ZkCamera> camera = zelkorsdk::CameraHandleManager::getInstance().getCamera(handleId);
  const int capacity = camera ? FrameCapacity(width, height) : 0;
  // The unique_ptr frees the buffer on every early return and on exceptions, and a failed nothrow
  // allocation is caught by the same null check.
  std::unique_ptr<uint8_t[]> buffer(capacity > 0 ? new (std::nothrow) uint8_t[capacity] : nullptr);
  if (!buffer) {
    Store(outResult, kRefused);
    return nullptr;
  }
  int size = capacity;
  const int result = ZkGetImage(std::move(camera), buffer.get(), &size, static_cast<uint16_t>(timeoutMs));
  // Only an OK result with a positive size hands ownership to the caller, and outResult then holds
  // a byte count, not a result code.
  if (result == ZK_CAPTURE_RESULT_OK && size > 0) {
    Store(outResult, size);
    return buffer.release();
  }
  Store(outResult, result);
  return nullptr;
}

}  // namespace

// A size of 0 still returns a pointer that freeImageBuffer must release.
uint8_t* allocateImageBuffer(int size) { return size < 0 ? nullptr : new (std::nothrow) uint8_t[size]; }

void freeImageBuffer(uint8_t* buffer) { delete[] buffer; }

uint8_t* getImageFromCamera(int handleId, int* outResult, int timeoutMs, int /*unused*/, int width, int height) {
  try {
    return Capture(handleId, outResult, timeoutMs, width, height);
  } catch (...) {
    Store(outResult, kRefused);
    return nullptr;
  }
}
