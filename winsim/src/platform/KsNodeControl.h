// A node instance of a simulated camera's topology: kernel-streaming property requests to that node.
#pragma once

#include <cstdint>
#include <optional>

#include <ksproxy.h>
#include <winsim/ComObject.h>

#include "ComRef.h"
#include "MediaSource.h"
#include "UsbDevice.h"

namespace winsim {

// The class request a UVC function receives for a control of unit `unit` on interface `interface`: GET_CUR
// (0x81), GET_LEN (0x85) or SET_CUR (0x01); wValue carries the selector in its high byte.
SetupPacket UvcClassRequest(uint8_t request, uint8_t selector, uint8_t unit, uint8_t interface, uint16_t length);

// Serves the extension unit's property set on its node by turning each property into the UVC class request the
// camera receives; every other set or node is unsupported. Thread-safe.
class KsNodeControl final : public ComObject<IKsControl> {
 public:
  KsNodeControl(ComRef<MediaSource> source, DWORD nodeId) : source_(std::move(source)), nodeId_(nodeId) {}

  // A KSP_NODE GET or SET with the topology flag: GET fills `data`, SET sends it, `dataLength` bytes. A GET of
  // no bytes asks the control's length: HRESULT_FROM_WIN32(ERROR_MORE_DATA) with the length in `bytesReturned`.
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                       ULONG* bytesReturned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IKsControl; }

 private:
  ~KsNodeControl() override = default;
  HRESULT Answer(UvcCamera& camera, const KSP_NODE& request, LPVOID data, ULONG dataLength, ULONG& bytesReturned) const;
  // The transfers of one property on the camera's wire; S_OK or the failure the proxy reports for what crossed it.
  // A GET's `answerBytes` (of a fault's short answer) cuts what it fills.
  static HRESULT Get(UsbDevice& wire, uint8_t selector, LPVOID data, ULONG dataLength, ULONG& bytesReturned,
                     std::optional<uint32_t> answerBytes);
  static HRESULT Set(UsbDevice& wire, uint8_t selector, LPVOID data, ULONG dataLength);
  static HRESULT Length(UsbDevice& wire, uint8_t selector, ULONG& bytesReturned);
  static HRESULT Failure(UsbDevice& wire, UsbStatus status);

  const ComRef<MediaSource> source_;
  const DWORD nodeId_;
};

}  // namespace winsim
