// Kernel-streaming control interface: property, method and event requests to a filter or node.
#pragma once

#include "ks.h"
#include "unknwn.h"

extern const IID IID_IKsControl;

struct IKsControl : IUnknown {
  // `Property` is `PropertyLength` bytes (a KSP_NODE for a node property); `PropertyData` holds `DataLength`
  // bytes sent by a SET or received by a GET; `BytesReturned` receives the count received.
  virtual HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData,
                                               ULONG DataLength, ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength,
                                             ULONG* BytesReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength,
                                            ULONG* BytesReturned) = 0;

 protected:
  ~IKsControl() = default;
};
