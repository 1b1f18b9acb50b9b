// UVC controls through DirectShow property interfaces and kernel-streaming node properties of the media source.
#pragma once

#include <mutex>

#include <windows.h>
#include <mfidl.h>

#include "CameraControl.h"
#include "ComHeld.h"
#include "LogSite.h"

// Thread-safe: every request runs under the control mutex, which the streamer's stop also holds.
class UVCCameraControlWin final : public UVCCameraControl {
 public:
  explicit UVCCameraControlWin(ZkDeviceInfo info);
  UVCCameraControlWin(const UVCCameraControlWin&) = delete;
  UVCCameraControlWin& operator=(const UVCCameraControlWin&) = delete;

  // Takes a counted reference to `source`, releasing the previous one. Called only from the streamer's device
  // initialisation, which holds ControlMutex() or has the control to itself.
  void SetMediaSource(IMFMediaSource* source);
  std::mutex& ControlMutex() { return controlMutex; }

  HRESULT SetGetExtensionUnit(const GUID& xuGuid, unsigned long nodeId, unsigned long selector, unsigned long flags,
                              void* data, unsigned long size, unsigned long* bytesReturned);

  int SetExtensionUnit(XuControlQuery& query) override;
  int GetExtensionUnit(XuControlQuery& query) override;
  int GetProcAmpProperty(long property, long& value, long& flags) override;
  int GetCameraControlProperty(long property, long& value, long& flags) override;
  int SetCameraControlProperty(long property, long value, long flags) override;
  int SetProcAmpProperty(long property, long value, long flags) override;
  int GetCameraControlRange(long property, long& min, long& max, long& step, long& defaultValue,
                            long& capsFlags) override;
  int GetProcAmpRange(long property, long& min, long& max, long& step, long& defaultValue, long& capsFlags) override;

 private:
  // A property operation: `call` on the media source's `Interface` under the control mutex; `site` names it in the
  // missing-source line.
  template <class Interface, class Call>
  int PropertyRequest(LogSite site, REFIID iid, Call call);

  ComHeld<IMFMediaSource> mediaSource;  // guarded by controlMutex
  GUID xuGuid;
  std::mutex controlMutex;
};
