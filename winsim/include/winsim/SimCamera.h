// One simulated USB camera as tests, hosts and the world file describe it, and the names it reports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <winsim/BridgeDescription.h>
#include <winsim/FaultDescription.h>
#include <winsim/RequestGate.h>
#include <winsim/UsbIdentity.h>
#include <winsim/UvcDescription.h>

namespace winsim {

// The camera's UVC function: the names of its nodes and its video interface, its media types, stream faults and
// property tables.
struct SimUvcFunction {
  // The symbolic link; when unset: \\?\usb#vid_xxxx&pid_xxxx&mi_00#<interfaceInstance lower-case>#{e5323777-...}\global
  std::optional<std::wstring> symbolicLink;
  // Instance tail of the video interface node (USB\VID_xxxx&PID_xxxx&MI_00\<this>), as the link carries it.
  std::string interfaceInstance = "6&1234&0&0000";
  // Instance identifier of the interface node's parent; when unset: USB\VID_xxxx&PID_xxxx\<serial>.
  std::optional<std::string> parentInstanceId;
  std::string containerId;     // SPDRP_BASE_CONTAINERID text; when empty one is made from the id
  bool hasContainerId = true;  // false: SPDRP_BASE_CONTAINERID cannot be read for the camera's nodes
  // Instance identifier of the node in the USB device interface class (second serial pass); when unset:
  // USB\VID_xxxx&PID_xxxx\<serial>. An empty text leaves the camera out of that class.
  std::optional<std::string> deviceInterfaceInstanceId;
  std::vector<SimMediaType> mediaTypes;
  uint32_t nativeTypeCount = 0;  // above the list's length: the list repeated up to this many types
  std::vector<SimProperty> procAmp = DefaultProcAmp();
  std::vector<SimProperty> cameraControl = DefaultCameraControl();
  // Faults of the camera's property calls (shared by copies of the description): a `Fault::Result` refuses a call
  // with a failure or comes with a done one as a success; a hang holds a call at its gate before it runs; a short
  // answer cuts what an extension unit's GET fills. A call meets one fault: the first rule due. None: no faults.
  std::shared_ptr<FaultPlan<PropertyCall>> propertyFaults;
  // Faults of the calls of the camera's video stream (shared by copies of the description; winsim/StreamCall.h): an
  // open reader takes up a new plan at its next call. None: no faults.
  std::shared_ptr<FaultPlan<StreamCall>> streamFaults;
  // Tests only: activating the camera's media source waits here before the source is made, and so does each
  // shutdown of its media sources before it takes effect (an open or a teardown held inside the host).
  std::shared_ptr<RequestGate> activationGate;
  std::shared_ptr<RequestGate> shutdownGate;
  // Tests only: every ProcAmp and camera-control call waits here, holding no lock, before the camera answers it.
  std::shared_ptr<RequestGate> propertyGate;
};

// The camera's USB bridge: the extension unit (module cameras only) and what its program mode brings up.
struct SimBridge {
  std::optional<SimExtensionUnit> extensionUnit;
  SimProgramMode programMode;
};

// One simulated USB camera: a device on a port (its wire's faults strike the class requests the host sends its
// controls) with its UVC function and, on a module camera, its bridge.
struct SimCamera : UsbIdentity, SimUvcFunction, SimBridge {};

// A camera with this identity on port 1 of controller 0: interface instance "6&<id>&0&0000", serial "SN<id>",
// the default property tables, no media types. Tests and hosts change what they need.
SimCamera MakeCamera(const std::string& id, const std::wstring& friendlyName, uint16_t vid, uint16_t pid);

// Text of the symbolic link, parent instance, container and device-interface instance a camera reports,
// with the defaults above applied.
std::wstring SymbolicLinkOf(const SimCamera& camera);
std::string ParentInstanceIdOf(const SimCamera& camera);
std::string InterfaceInstanceIdOf(const SimCamera& camera);
std::string ContainerIdOf(const SimCamera& camera);
std::string DeviceInterfaceInstanceIdOf(const SimCamera& camera);

}  // namespace winsim
