// The registers of one deserializer link, looked up by the deserializer's chip name.
#pragma once

#include <cstdint>
#include <string>

class GmslDevice;

struct GMSLLinkRegisters {
  uint16_t lockRegister = 0;         // CTRL3: bit 3 set while the link is locked
  uint16_t errorRegister = 0;        // the link's error counter
  uint16_t txAmplitudeRegister = 0;  // RLMS95: bit 7 manual transmit, bits 0-5 the amplitude in 10 mV units
  std::string linkName;              // "A" to "D"; empty when the lookup failed
};

// The row of `deserializer`'s chip for `link` (0 to 3), or an empty record after an error line. Thread-safe.
GMSLLinkRegisters GetGMSLLinkRegisters(const GmslDevice& deserializer, int link);
// "A" to "D" for links 0 to 3, "unknown" for any other value.
const char* GMSLLinkLetter(int link);
