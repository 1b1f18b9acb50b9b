// A simulated UVC camera on USB: a device on the bus with its UVC function, property tables, extension unit and who
// streams it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <winsim/Fault.h>
#include <winsim/PropertyCall.h>
#include <winsim/SimCamera.h>

#include "ExtensionUnit.h"
#include "PropertyTable.h"
#include "VideoStream.h"
#include "usb/BusDevice.h"

namespace winsim {

// The device owns its state and answers from it under its own lock; the base keeps its identity. Thread-safe; no
// call waits while holding that lock.
class UvcCamera final : public BusDevice {
 public:
  // The VideoControl interface and the extension unit's id, as the camera's descriptors give them.
  static constexpr uint8_t kControlInterface = 0;
  static constexpr uint8_t kExtensionUnitId = 3;
  // The interface control that reports why the last request stalled.
  static constexpr uint8_t kRequestErrorCodeControl = 0x02;
  // A class request to the extension unit, which the camera hands to its bridge.
  static bool ToExtensionUnit(const SetupPacket& setup);

  // Throws WorldError when the description's wide text holds a unit above 0xFFFF or its extension unit names an I2C
  // device that cannot be built.
  explicit UvcCamera(SimCamera description);

  SimCamera Description() const;
  // The description as the camera's next power-up finds it: its module's memories hold what was written to them.
  // What comes back after an unplug or in program mode.
  SimCamera StoredDescription() const;
  // Runs `change` on the description under the camera's lock (the id stays). A change of the extension unit's I2C
  // devices builds the unit anew; a failure to build them throws WorldError and leaves the unit without devices.
  void Change(const std::function<void(SimCamera&)>& change);

  std::array<uint8_t, 18> DeviceDescriptor() const override;

  // A DirectShow property call on one of the camera's tables, under its lock.
  using Table = std::vector<SimProperty> SimUvcFunction::*;
  HRESULT UseProperties(Table table, const std::function<HRESULT(PropertyTable&)>& call);
  // Where property calls wait first; none when they pass at once.
  std::shared_ptr<RequestGate> PropertyGate() const;

  // Where the extension unit answers kernel-streaming requests; none on a camera without one.
  struct ExtensionUnitNode {
    GUID propertySet;
    uint32_t node;
  };
  std::optional<ExtensionUnitNode> ExtensionUnitAddress() const;
  // The bridge's extension unit with its state and module; null on a camera without one.
  std::shared_ptr<ExtensionUnit> Unit() const;
  // Counts `call` in the plan of faults on the camera's property calls and gives the fault it meets, if any.
  std::optional<Fault> PropertyFault(const PropertyCall& call) const;
  // The plan of faults on the camera's USB wire, if a test gave one.
  std::shared_ptr<FaultPlan<UsbRequest>> UsbFaults() const { return Identity().usbFaults; }
  // The plan of faults on the camera's video stream, if a test gave one.
  std::shared_ptr<FaultPlan<StreamCall>> StreamFaults() const;

  // The first reader that asks streams the camera until it lets go or its source is shut down. `source`
  // identifies the reader's media source. True when `reader` holds the camera afterwards; its stream then runs,
  // started now when it was not running, at `interval` (the format's, run as the world's frame clock says).
  // The module's microcontroller, if any, sees the stream's `geometry` (width, height and subtype FourCC).
  bool ClaimStream(const void* reader, const void* source, std::chrono::nanoseconds interval,
                   const Microcontroller::Stream& geometry = {});
  bool StreamHeldByOther(const void* reader) const;
  // Lets go of a claim held by `holder`, a reader or a media source.
  void ReleaseStream(const void* holder);
  // Stops the capture of `reader`'s stream (its format changes); its next claim starts it again.
  void StopCapture(const void* reader);
  // Drops the frames queued for `reader` (a flush).
  void DropCaptures(const void* reader);
  // The next frame of `reader`'s running stream: queued, or else to come at its time; taking it drops the frames
  // before it. E_ACCESSDENIED when `reader` streams nothing.
  HRESULT NextCapture(const void* reader, VideoStream::Capture& capture);
  HRESULT TakeCapture(const void* reader, VideoStream::Capture& capture);

 protected:
  // Class requests of the VideoControl interface: the request error code control, and the extension unit.
  Reply Answer(const SetupPacket& setup, std::span<uint8_t> data) override;

 private:
  struct Claim {
    const void* reader;
    const void* source;
    std::optional<VideoStream> stream;  // none until the reader asks for a frame, and after its format changes
  };

  // The running stream of `reader`, or null.
  VideoStream* StreamOf(const void* reader);

  Reply StallWith(uint8_t error);
  // The bridge restarts in its program mode: the camera leaves its port and the device its description names comes
  // up there after its restart time (or the description's delay), or nothing does. Outside the camera's lock.
  void EnterProgramMode();
  // The whole description: the base's identity and the camera's own parts. Under the camera's lock.
  SimCamera Joined() const;
  // Makes the extension unit the description asks for, keeping the one there is while its devices stay the same.
  void BuildUnit();

  mutable std::mutex mutex_;
  SimUvcFunction uvc_;
  SimBridge bridge_;
  std::shared_ptr<ExtensionUnit> unit_;  // requests run on it outside the camera's lock
  std::optional<Claim> claim_;
  uint8_t requestError_ = 0;  // the request error code of the last class request
};

}  // namespace winsim
