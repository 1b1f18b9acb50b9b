// The USB wire between the host and a simulated camera.
#include "CameraWire.h"

#include "ExtensionUnit.h"
#include "KsNodeControl.h"
#include "faults/FaultyUsbDevice.h"

namespace winsim {

namespace {

// Every request to the extension unit's `selector`: GET_CUR, SET_CUR, GET_LEN, GET_INFO.
std::function<bool(const UsbRequest&)> ToSelector(uint8_t selector) {
  return [=](const UsbRequest& r) {
    return r.kind == UsbRequest::Kind::kControl && r.setup.value >> 8 == selector &&
           r.setup.index == kExtensionUnitIndex;
  };
}

std::shared_ptr<UsbDevice> Behind(std::shared_ptr<UsbDevice> device, FaultRule<UsbRequest> rule) {
  auto plan = std::make_shared<FaultPlan<UsbRequest>>();
  plan->Add(std::move(rule));
  return std::make_shared<FaultyUsbDevice>(std::move(device), std::move(plan));
}

}  // namespace

std::shared_ptr<UsbDevice> CameraWire(UvcCamera& camera, const std::optional<SimXuFault>& xuFault) {
  std::shared_ptr<UsbDevice> wire(std::shared_ptr<UsbDevice>(), &camera);  // not owning: the caller holds it
  if (xuFault && xuFault->answerBytes) {
    const SetupPacket setup =
        UvcClassRequest(uvc::kGetCur, xuFault->selector, UvcCamera::kExtensionUnitId, UvcCamera::kControlInterface, 0);
    const auto getCur = UsbRequest::Control(setup.requestType, setup.request, setup.value, setup.index);
    wire = Behind(std::move(wire), {getCur, FaultSchedule::Always(), Fault::ShortAnswer(*xuFault->answerBytes)});
  }
  if (xuFault && xuFault->gate) {
    wire =
        Behind(std::move(wire), {ToSelector(xuFault->selector), FaultSchedule::Always(), Fault::Hang(xuFault->gate)});
  }
  if (std::shared_ptr<FaultPlan<UsbRequest>> plan = camera.UsbFaults()) {
    wire =
        std::make_shared<FaultyUsbDevice>(std::move(wire), std::move(plan), [&camera] { camera.Port().Left(camera); });
  }
  return wire;
}

}  // namespace winsim
