// The plans of faults that device descriptions hold, declared: a `FaultPlan` of each request kind.
#pragma once

namespace winsim {

template <class Request>
class FaultPlan;           // winsim/FaultPlan.h
struct UsbRequest;         // winsim/UsbRequest.h
struct I2cRequest;         // winsim/I2cRequest.h
struct PropertyCall;       // winsim/PropertyCall.h
struct StreamCall;         // winsim/StreamCall.h
struct BootloaderCommand;  // winsim/BootloaderCommand.h

}  // namespace winsim
