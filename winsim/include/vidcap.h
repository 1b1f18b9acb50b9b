// Video-capture topology: the nodes of a capture filter.
#pragma once

#include "unknwn.h"

extern const IID IID_IKsTopologyInfo;

struct IKsTopologyInfo : IUnknown {
  // Creates an object for node `NodeId` and answers its interface `iid`.
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD NodeId, REFIID iid, void** ppvObject) = 0;

 protected:
  ~IKsTopologyInfo() = default;
};
