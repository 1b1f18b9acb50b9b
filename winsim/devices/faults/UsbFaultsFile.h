// A plan of faults on a device's USB wire, as a world file describes it.
#pragma once

#include <memory>

#include "FaultyUsbDevice.h"
#include "WorldFileReader.h"

namespace winsim {

// A list of rules: [{optional "requestType", "request", "value", "index" (the control transfers it strikes; absent:
// any), "after" (0), "every" (1), "times" (absent: no limit), "effect" (required: "stall", "timeout",
// "shortAnswer", "corrupt", "unplug" or "powerLoss"), "bytes" (0; of a short answer or a power loss), "flips"
// ([{"offset", "mask"}], of a corruption)}]. A hang has no file form: nothing could open its gate.
std::shared_ptr<FaultPlan<UsbRequest>> ReadUsbFaults(const WorldFileReader& reader);

}  // namespace winsim
