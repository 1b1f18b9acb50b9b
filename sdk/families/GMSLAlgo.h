// The forward and reverse margin sweeps of a GMSL link.
#pragma once

#include <functional>

class GmslDevice;

// The parameters of one sweep.
struct GMSLMarginParams {
  int link = 0;  // 0 to 3: links A to D
  int startMv = 0;
  int stopMv = 0;
  int stepMv = 0;
  int dwellSeconds = 0;
};

// The sweeps keep no state; they run on the caller's thread, which serialises all use of the two chips.
class GMSLAlgo {
 public:
  // Lowers the serializer's transmit amplitude from the start (snapped to an amplitude code when `snapToCode` is
  // set) until the deserializer loses lock or counts errors. 0 with the margin in `*marginMv`, or -1 when the link
  // is not usable before the sweep or a register access fails during it.
  static int ForwardMarginAlgo2(GmslDevice* serializer, GmslDevice* deserializer, const GMSLMarginParams& params,
                                bool snapToCode, int* marginMv, std::function<void(int)> progress);
  // Lowers the deserializer's reverse transmit amplitude from 250 mV until the link loses lock or the serializer
  // counts errors; results as the forward sweep.
  static int ReverseMarginAlgo3(GmslDevice* serializer, GmslDevice* deserializer, const GMSLMarginParams& params,
                                int* marginMv, std::function<void(int)> progress);
};
