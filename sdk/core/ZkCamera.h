// The root of every camera class: the device record, the activation object, the streamer and the control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>
#include <mfidl.h>

#include "platform/windows/CameraControl.h"
#include "platform/windows/CameraStreamer.h"
#include "platform/windows/ComHeld.h"
#include "zelkorsdk.h"

// Thread-safe for its pointers: open and close swap the streamer and the control under a lock, and every
// operation works on a counted copy, so an operation never uses a streamer another thread is destroying. A
// streamer that open or close takes away is closed at once (waits on it end), whoever still holds a copy. While a
// long module operation runs through the camera, open and close are refused under that lock.
// Created only through std::make_shared of its concrete class (the destructor is not virtual).
class ZkCamera {
 public:
  explicit ZkCamera(const ZkDeviceInfo& info);
  ZkCamera(const ZkCamera&) = delete;
  ZkCamera& operator=(const ZkCamera&) = delete;

  virtual int Open();
  virtual int GetFormatList(std::vector<ZkFormat>& formats);
  virtual ZK_CAPTURE_RESULT GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs);
  virtual ZK_CAPTURE_RESULT GetImageFd(int* fd, uint16_t timeoutMs);
  virtual int ReleaseImageFd(int fd);
  virtual int SetFormat(ZkFormat format);
  virtual int StartStreaming();
  virtual int StopStreaming();
  int Close();

  const ZkDeviceInfo& DeviceInfo() const { return deviceInfo; }
  // Takes over one counted reference of the device's activation object.
  void SetActivationObject(IMFActivate* activate);
  // A counted copy of the current control; empty while the camera is not open.
  std::shared_ptr<CameraControl> Control() const;
  // Makes `shared` the camera's control: a camera that reaches its device through another camera's control.
  void AdoptControl(std::shared_ptr<CameraControl> shared);
  // Under the lock that guards the control, and only while the camera is open and no open of it is under way: runs
  // `begin`, and marks a long operation on the camera when it answers true. False otherwise, `begin` not run.
  bool MarkOperation(const std::function<bool()>& begin) const;
  // Ends a mark of MarkOperation.
  void ClearOperation() const;

 protected:
  ~ZkCamera();
  // A counted copy of the current streamer; empty while the camera is not open.
  std::shared_ptr<CameraStreamer> Streamer() const;
  // Open, then `tail` (a family's first requests to its open camera) while the open is still under way, so that no
  // close or reopen of the object lands before the open answers.
  int OpenThen(const std::function<void()>& tail);

 private:
  // Takes the streamer and the control away and closes the streamer, and with `reopen` marks an open under way in
  // the same step (else a close, until the streamer is closed); -1, with a line at `site`, while a long operation, an
  // open or a close is marked.
  int CloseStreamer(const char* site, bool reopen = false);

  ZkDeviceInfo deviceInfo;
  ComHeld<IMFActivate> activationObject;
  std::shared_ptr<CameraStreamer> streamer;
  std::shared_ptr<CameraControl> control;
  mutable int operations = 0;  // long operations marked, under pointerMutex
  int opening = 0;             // opens under way, under pointerMutex
  int closing = 0;             // closes under way, under pointerMutex
  mutable std::mutex pointerMutex;
};
