// A node instance of a simulated camera's topology.
#include "KsNodeControl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <mferror.h>
#include <vfwmsgs.h>

#include "CameraWire.h"
#include "ExtensionUnit.h"
#include "faults/FaultyCall.h"

namespace winsim {

namespace {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kClassInterface = 0x21;  // class request to an interface, host to device
constexpr HRESULT kStalled = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
constexpr HRESULT kMoreData = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
// What the USB stack's status becomes on its way up (NTSTATUS to Win32 to HRESULT): a transfer that timed out is
// STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT; one that met a device gone from the bus is STATUS_DEVICE_NOT_CONNECTED,
// ERROR_DEVICE_NOT_CONNECTED. Requests made after the removal find the source invalidated instead.
constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT);
constexpr HRESULT kDeviceGone = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

UsbTransfer Transfer(UsbDevice& wire, uint8_t request, uint8_t selector, std::span<uint8_t> data) {
  const SetupPacket setup = UvcClassRequest(request, selector, UvcCamera::kExtensionUnitId,
                                            UvcCamera::kControlInterface, static_cast<uint16_t>(data.size()));
  return wire.ControlTransfer(setup, data);
}

}  // namespace

SetupPacket UvcClassRequest(uint8_t request, uint8_t selector, uint8_t unit, uint8_t interface, uint16_t length) {
  const auto requestType = static_cast<uint8_t>(kClassInterface | (request & kDirectionIn));
  return {requestType, request, static_cast<uint16_t>(selector << 8), static_cast<uint16_t>(unit << 8 | interface),
          length};
}

HRESULT KsNodeControl::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                  ULONG* bytesReturned) {
  if (property == nullptr || bytesReturned == nullptr || (data == nullptr && dataLength > 0)) return E_POINTER;
  *bytesReturned = 0;
  if (propertyLength < sizeof(KSP_NODE)) return E_INVALIDARG;
  KSP_NODE request;
  std::memcpy(&request, property, sizeof request);
  if (request.Property.Flags != kGet && request.Property.Flags != kSet) return E_INVALIDARG;
  // The camera is held for the request's length, no lock: a hung request waits on its gate holding none.
  return source_->UseCamera(
      [&](UvcCamera& camera) { return Answer(camera, request, data, dataLength, *bytesReturned); });
}

HRESULT KsNodeControl::Answer(UvcCamera& camera, const KSP_NODE& request, LPVOID data, ULONG dataLength,
                              ULONG& bytesReturned) const {
  const std::optional<UvcCamera::ExtensionUnitNode> unit = camera.ExtensionUnitAddress();
  const bool addressed =
      unit && nodeId_ == unit->node && request.NodeId == unit->node && request.Property.Set == unit->propertySet;
  if (!addressed) return E_PROP_SET_UNSUPPORTED;
  if (request.Property.Id > 0xFF) return E_PROP_ID_UNSUPPORTED;  // a selector is one byte on the wire
  if (dataLength > 0xFFFF) return E_INVALIDARG;                  // wLength holds 16 bits
  const auto selector = static_cast<uint8_t>(request.Property.Id);
  using Verb = PropertyCall::Verb;
  const Verb verb = request.Property.Flags == kSet ? Verb::kSet : dataLength == 0 ? Verb::kLength : Verb::kGet;
  const std::optional<Fault> fault = camera.PropertyFault({PropertyCall::Set::kExtensionUnit, verb, selector});
  std::optional<uint32_t> answerBytes;
  if (fault && fault->effect == FaultEffect::kShortAnswer) answerBytes = fault->bytes;
  const std::shared_ptr<UsbDevice> wire = CameraWire(camera);
  // A fault's failure stands for the driver refusing the request; its success code comes with a done one.
  return AnswerCall(fault, [&] {
    if (verb == Verb::kSet) return Set(*wire, selector, data, dataLength);
    if (verb == Verb::kLength) return Length(*wire, selector, bytesReturned);
    return Get(*wire, selector, data, dataLength, bytesReturned, answerBytes);
  });
}

HRESULT KsNodeControl::Get(UsbDevice& wire, uint8_t selector, LPVOID data, ULONG dataLength, ULONG& bytesReturned,
                           std::optional<uint32_t> answerBytes) {
  std::vector<uint8_t> answer(dataLength);
  const UsbTransfer transfer = Transfer(wire, uvc::kGetCur, selector, answer);
  if (transfer.status != UsbStatus::kOk) return Failure(wire, transfer.status);
  const uint32_t length = std::min(transfer.length, answerBytes.value_or(transfer.length));
  std::memcpy(data, answer.data(), length);  // a short answer leaves the rest of the buffer as it was
  bytesReturned = length;
  return S_OK;
}

HRESULT KsNodeControl::Set(UsbDevice& wire, uint8_t selector, LPVOID data, ULONG dataLength) {
  const std::span bytes(static_cast<uint8_t*>(data), dataLength);
  const UsbTransfer transfer = Transfer(wire, uvc::kSetCur, selector, bytes);
  return transfer.status == UsbStatus::kOk ? S_OK : Failure(wire, transfer.status);
}

// The proxy asks the control's length (GET_LEN, two bytes little-endian) and reports it with ERROR_MORE_DATA.
HRESULT KsNodeControl::Length(UsbDevice& wire, uint8_t selector, ULONG& bytesReturned) {
  std::array<uint8_t, 2> length{};
  const UsbTransfer transfer = Transfer(wire, uvc::kGetLen, selector, length);
  if (transfer.status != UsbStatus::kOk) return Failure(wire, transfer.status);
  bytesReturned = static_cast<ULONG>(length[0] | length[1] << 8);
  return kMoreData;
}

// After a stall the proxy reads the interface's request error code over the same wire: "invalid control" (an unknown
// selector) is an unsupported property id; any other answer, or none, a failed request. A stall that never reached
// the device finds the code its last request left.
HRESULT KsNodeControl::Failure(UsbDevice& wire, UsbStatus status) {
  if (status == UsbStatus::kTimeout) return kTimedOut;
  if (status == UsbStatus::kNoDevice) return kDeviceGone;
  std::array<uint8_t, 1> code{};
  const SetupPacket errorCode = UvcClassRequest(uvc::kGetCur, UvcCamera::kRequestErrorCodeControl, 0,
                                                UvcCamera::kControlInterface, static_cast<uint16_t>(code.size()));
  const UsbTransfer read = wire.ControlTransfer(errorCode, code);
  return read.status == UsbStatus::kOk && read.length == 1 && code[0] == uvc::kErrorInvalidControl
             ? E_PROP_ID_UNSUPPORTED
             : kStalled;
}

}  // namespace winsim
