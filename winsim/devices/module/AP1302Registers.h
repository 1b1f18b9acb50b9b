// The AP1302's register map as the simulated processor serves it: its registers and the bits they hold.
#pragma once

#include <cstdint>

namespace winsim::ap1302 {

inline constexpr uint16_t kChipId = 0x0000;
inline constexpr uint16_t kFrameCount = 0x0002;
inline constexpr uint16_t kError = 0x0006;
inline constexpr uint16_t kCurrentExposure = 0x00E8;
inline constexpr uint16_t kCurrentGain = 0x0192;
inline constexpr uint16_t kWidth = 0x2000;
inline constexpr uint16_t kHeight = 0x2002;
inline constexpr uint16_t kFormat = 0x2012;
inline constexpr uint16_t kGain = 0x5006;
inline constexpr uint16_t kExposure = 0x500C;
inline constexpr uint16_t kBootStage = 0x6002;
inline constexpr uint16_t kWorkMode = 0x601A;
inline constexpr uint16_t kTransferSource = 0x60A0;
inline constexpr uint16_t kTransferValue = 0x60A2;
inline constexpr uint16_t kTransferTarget = 0x60A4;
inline constexpr uint16_t kTransferRegister = 0x60A6;
inline constexpr uint16_t kTransferCommand = 0x60AC;
inline constexpr uint16_t kResets = 0x6126;
inline constexpr uint16_t kTimestamp = 0x6128;
inline constexpr uint16_t kStartRequest = 0xF05A;

// The advanced registers, from 0xE000: the sensor window among them.
inline constexpr uint16_t kAdvancedRegisters = 0xE000;
inline constexpr uint16_t kWindowGo = 0xE000;
inline constexpr uint16_t kWindowControl = 0xE004;
inline constexpr uint16_t kWindowSensor = 0xE008;
inline constexpr uint16_t kWindowRegister = 0xE00C;
inline constexpr uint16_t kWindowValue = 0xE010;

// Bits and values.
inline constexpr uint16_t kStandbyBit = 0x0200;      // of kWorkMode
inline constexpr uint16_t kWakeRequest = 0x0380;     // written to kWorkMode
inline constexpr uint16_t kBusyBits = 0x0007;        // of kTransferCommand
inline constexpr uint16_t kResetTimestamp = 0x0100;  // of kResets
inline constexpr uint16_t kResetFrameCount = 0x0200;
inline constexpr uint16_t kStartValue = 0x0014;  // written to kStartRequest
inline constexpr uint16_t kBooted = 0xFFFF;      // kBootStage once the boot data are loaded

}  // namespace winsim::ap1302
