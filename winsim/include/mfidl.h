// Media Foundation media sources and device-source enumeration.
#pragma once

#include "mfobjects.h"

extern const IID IID_IMFMediaSource;

extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME;
extern const GUID MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK;

// A source of media streams, here a capture device.
struct IMFMediaSource : IUnknown {
  // Ends the source; every later call fails with MF_E_SHUTDOWN.
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;

 protected:
  ~IMFMediaSource() = default;
};

// The device sources of the kind MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE names: an array in task memory holding one
// reference per activation object, null when there are none.
HRESULT MFEnumDeviceSources(IMFAttributes* pAttributes, IMFActivate*** pppSourceActivate, UINT32* pcSourceActivate);
