// Fault descriptions older than the fault plans: of a camera's video stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <minwindef.h>
#include <winsim/RequestGate.h>

namespace winsim {

// A plan of faults on a device's wire (devices/faults/FaultPlan.h, devices/faults/FaultyUsbDevice.h).
template <class Request>
class FaultPlan;
struct UsbRequest;
struct PropertyCall;
struct I2cRequest;

// Faults of a camera's video stream. "After N" counts the reads one source reader completed before the fault
// starts; it then holds for every later read of that reader. Codes are HRESULT values.
struct SimStreamFaults {
  // The camera leaves the world after N reads: requests already made complete with
  // MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, later ones are refused with it (true) or complete with it (false).
  std::optional<uint32_t> unplugAfter;
  bool unplugRefusesReads = false;
  HRESULT nativeTypeZeroError = 0;           // native type 0 fails with this (in use: 0x80070005 or 0xC00D36B2)
  std::optional<uint32_t> refuseReadsAfter;  // ReadSample is refused with refuseReadsCode
  HRESULT refuseReadsCode = static_cast<HRESULT>(0x80070005);  // E_ACCESSDENIED
  std::optional<uint32_t> failReadsAfter;                      // reads complete with failReadsStatus and no sample
  HRESULT failReadsStatus = static_cast<HRESULT>(0xC00D3704);  // MF_E_HW_MFT_FAILED_START_STREAMING
  std::optional<uint32_t> stallAfter;                          // reads never complete
  std::optional<uint32_t> endOfStreamAfter;  // reads complete with the end-of-stream flag and no sample
  std::optional<uint32_t> nullSampleAfter;   // reads complete with success and no sample
  std::optional<uint32_t> streamTickAfter;   // reads complete with the stream-tick flag and no sample (a gap)
  std::optional<uint32_t> convertFailAfter;  // ConvertToContiguousBuffer of the sample fails with E_OUTOFMEMORY
  std::optional<uint32_t> lockFailAfter;     // Lock of the sample's buffer fails with E_FAIL
  std::optional<uint32_t> zeroLengthAfter;   // the sample's buffer holds 0 bytes
  HRESULT flushError = 0;                    // Flush fails with this and cancels nothing
  uint32_t nativeTypeCount = 0;              // above the list's length: the list repeated up to this many types
};

}  // namespace winsim
