// DirectShow camera properties: the video processing amplifier and the camera control.
#pragma once

#include "unknwn.h"

// The interface identifiers a capture filter is queried for to reach the two property interfaces
// below.
extern const IID IID_IAMVideoProcAmp;
extern const IID IID_IAMCameraControl;

// These values go in the Property argument of IAMVideoProcAmp's GetRange, Set and Get.
enum VideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9,
};

// Bits of the Flags arguments: GetRange's pCapsFlags tells which modes a property supports, Set's
// Flags chooses one.
enum VideoProcAmpFlags {
  VideoProcAmp_Flags_Auto = 0x0001,
  VideoProcAmp_Flags_Manual = 0x0002,
};

// These values go in the Property argument of IAMCameraControl's methods.
enum CameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6,
};

enum CameraControlFlags {
  CameraControl_Flags_Auto = 0x0001,
  CameraControl_Flags_Manual = 0x0002,
};

// The protected destructor keeps code from deleting through an interface pointer; the object's
// lifetime goes through Release.
struct IAMVideoProcAmp : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;

 protected:
  ~IAMVideoProcAmp() = default;
};

// The same three methods as IAMVideoProcAmp, indexed by CameraControlProperty and flagged by
// CameraControlFlags.
struct IAMCameraControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(long Property, long* pMin, long* pMax, long* pSteppingDelta,
                                             long* pDefault, long* pCapsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(long Property, long lValue, long Flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(long Property, long* lValue, long* Flags) = 0;

 protected:
  ~IAMCameraControl() = default;
};
