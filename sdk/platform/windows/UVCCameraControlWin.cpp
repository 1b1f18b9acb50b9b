// UVC controls through DirectShow property interfaces and kernel-streaming node properties of the media source.
#include "UVCCameraControlWin.h"

#include <ks.h>
#include <ksproxy.h>
#include <strmif.h>
#include <vidcap.h>

#include "ComHeld.h"
#include "core/Fx20Bridge.h"
#include "core/Logger.h"

namespace {

// Two extension-unit GUIDs. The constructor keeps the one that IsFx20Bridge selects for the
// device's pid.
constexpr GUID kFx20XuGuid = {0x2C7B9C4D, 0xCCC2, 0x47DA, {0x82, 0xF2, 0x7F, 0x7A, 0x26, 0x3A, 0x49, 0xC2}};
constexpr GUID kFx3XuGuid = {0x6FF33D97, 0x7A1F, 0x4C0D, {0xB2, 0xD2, 0x59, 0xFB, 0x17, 0x89, 0x64, 0xC5}};
// The topology flag addresses the property to a node, and the node's id travels in KSP_NODE.
constexpr unsigned long kXuSetFlags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr unsigned long kXuGetFlags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;

// QueryInterface writes straight into the held pointer through Out, and its HRESULT is returned as
// is.
template <class T>
HRESULT Query(IUnknown* object, REFIID iid, ComHeld<T>& result) {
  return object->QueryInterface(iid, Out(result));
}

// The kernel-streaming control of topology node `nodeId` of `source`.
HRESULT NodeControl(IMFMediaSource* source, unsigned long nodeId, ComHeld<IKsControl>& control) {
  ComHeld<IKsTopologyInfo> topology;
  HRESULT hr = Query(source, IID_IKsTopologyInfo, topology);
  if (FAILED(hr)) return hr;
  ComHeld<IUnknown> node;
  // A fresh node instance and control are made on every request, with nothing cached. The HRESULT
  // of the first failing step is passed back.
  hr = topology->CreateNodeInstance(static_cast<DWORD>(nodeId), IID_IUnknown, Out(node));
  if (FAILED(hr)) return hr;
  return Query(node.get(), IID_IKsControl, control);
}

}  // namespace

UVCCameraControlWin::UVCCameraControlWin(ZkDeviceInfo info)
    : UVCCameraControl(info), xuGuid(IsFx20Bridge(info.pid) ? kFx20XuGuid : kFx3XuGuid) {
  if (IsFx20Bridge(info.pid)) {
    LogInfoAt("UVCCameraControlWin::UVCCameraControlWin", "Using FX20 XU GUID for PID 0x{:04X}", info.pid);
  } else {
    LogInfoAt("UVCCameraControlWin::UVCCameraControlWin", "Using FX3 XU GUID for PID 0x{:04X}", info.pid);
  }
}

void UVCCameraControlWin::SetMediaSource(IMFMediaSource* source) { mediaSource = ShareCom(source); }

HRESULT UVCCameraControlWin::SetGetExtensionUnit(const GUID& xuGuid, unsigned long nodeId, unsigned long selector,
                                                 unsigned long flags, void* data, unsigned long size,
                                                 unsigned long* bytesReturned) {
  // It is declared before the lock, so it is destroyed after the lock has been released.
  const DeferredLines lines;  // after the mutex
  std::lock_guard lock(controlMutex);
  // Without a media source no device request is made, and the result is E_FAIL.
  if (!mediaSource) {
    LogErrorAt("UVCCameraControlWin::SetGetExtensionUnit", "VideoSource is NULL");
    return E_FAIL;
  }
  ComHeld<IKsControl> control;
  const HRESULT hr = NodeControl(mediaSource.get(), nodeId, control);
  if (FAILED(hr)) return hr;
  // The property set is the extension unit's GUID and the property id is the selector; Reserved
  // stays 0.
  KSP_NODE property{{xuGuid, static_cast<ULONG>(selector), static_cast<ULONG>(flags)}, static_cast<ULONG>(nodeId), 0};
  ULONG returned = 0;
  const HRESULT result =
      control->KsProperty(&property.Property, sizeof property, data, static_cast<ULONG>(size), &returned);
  // The returned byte count is passed out even when KsProperty fails.
  if (bytesReturned != nullptr) *bytesReturned = returned;
  return result;
}

int UVCCameraControlWin::SetExtensionUnit(XuControlQuery& query) {
  // Only SET_CUR is accepted; other requests return -1 without reaching the device. Only an exact
  // S_OK counts as success.
  if (query.query != kXuSetCur) return -1;
  unsigned long returned = 0;
  const HRESULT hr =
      SetGetExtensionUnit(xuGuid, query.unit, query.selector, kXuSetFlags, query.data, query.size, &returned);
  return hr == S_OK ? 0 : -1;
}

// A shorter answer than asked for fails too, so bytes left from before are never taken as read.
int UVCCameraControlWin::GetExtensionUnit(XuControlQuery& query) {
  if (query.query != kXuGetCur) return -1;
  unsigned long returned = 0;
  const HRESULT hr =
      SetGetExtensionUnit(xuGuid, query.unit, query.selector, kXuGetFlags, query.data, query.size, &returned);
  // Example: a request for 8 bytes that gets 6 back gives -1, even with S_OK.
  return hr == S_OK && returned >= query.size ? 0 : -1;
}

template <class Interface, class Call>
int UVCCameraControlWin::PropertyRequest(LogSite site, REFIID iid, Call call) {
  const DeferredLines lines;  // after the mutex
  std::lock_guard lock(controlMutex);
  // Results are HRESULTs carried in an int: E_FAIL and every failure are negative, and S_OK is 0.
  if (mediaSource == nullptr) {
    LogErrorAt(site, "VideoSource is NULL");
    return E_FAIL;
  }
  ComHeld<Interface> properties;
  const HRESULT hr = Query(mediaSource.get(), iid, properties);
  if (FAILED(hr)) return hr;
  // The interface's HRESULT is returned unchanged, so a success code other than S_OK comes back as
  // a positive value.
  return call(properties.get());
}

int UVCCameraControlWin::GetProcAmpProperty(long property, long& value, long& flags) {
  // The lambdas capture by reference, so the outputs are written only by the interface call. They
  // stay unchanged when the source or interface is missing.
  return PropertyRequest<IAMVideoProcAmp>("UVCCameraControlWin::GetProcAmpProperty", IID_IAMVideoProcAmp,
                                          [&](IAMVideoProcAmp* amp) { return amp->Get(property, &value, &flags); });
}

int UVCCameraControlWin::GetCameraControlProperty(long property, long& value, long& flags) {
  return PropertyRequest<IAMCameraControl>(
      "UVCCameraControlWin::GetCameraControlProperty", IID_IAMCameraControl,
      [&](IAMCameraControl* control) { return control->Get(property, &value, &flags); });
}

int UVCCameraControlWin::SetCameraControlProperty(long property, long value, long flags) {
  return PropertyRequest<IAMCameraControl>(
      "UVCCameraControlWin::SetCameraControlProperty", IID_IAMCameraControl,
      [&](IAMCameraControl* control) { return control->Set(property, value, flags); });
}

int UVCCameraControlWin::SetProcAmpProperty(long property, long value, long flags) {
  return PropertyRequest<IAMVideoProcAmp>("UVCCameraControlWin::SetProcAmpProperty", IID_IAMVideoProcAmp,
                                          [&](IAMVideoProcAmp* amp) { return amp->Set(property, value, flags); });
}

int UVCCameraControlWin::GetCameraControlRange(long property, long& min, long& max, long& step, long& defaultValue,
                                               long& capsFlags) {
  return PropertyRequest<IAMCameraControl>(
      "UVCCameraControlWin::GetCameraControlRange", IID_IAMCameraControl, [&](IAMCameraControl* control) {
        return control->GetRange(property, &min, &max, &step, &defaultValue, &capsFlags);
      });
}

int UVCCameraControlWin::GetProcAmpRange(long property, long& min, long& max, long& step, long& defaultValue,
                                         long& capsFlags) {
  return PropertyRequest<IAMVideoProcAmp>(
      "UVCCameraControlWin::GetProcAmpRange", IID_IAMVideoProcAmp,
      [&](IAMVideoProcAmp* amp) { return amp->GetRange(property, &min, &max, &step, &defaultValue, &capsFlags); });
}
