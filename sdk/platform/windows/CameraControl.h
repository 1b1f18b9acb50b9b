// A camera's path to its UVC controls and its vendor extension unit.
#pragma once

#include <cstdint>

#include "zelkorsdk.h"

// One extension-unit request, filled by the caller.
struct XuControlQuery {
  uint8_t unit;      // topology node of the extension unit
  uint8_t selector;  // control selector
  uint8_t query;     // 0x01 SET_CUR or 0x81 GET_CUR
  uint16_t size;     // bytes in data
  uint8_t* data;     // sent by a SET, filled by a GET
};

inline constexpr uint8_t kXuSetCur = 0x01;
inline constexpr uint8_t kXuGetCur = 0x81;

// Property operations take the platform's property numbers and flags (1 automatic, 2 manual) and return its
// result code; the extension-unit operations return 0 or -1.
class CameraControl {
 public:
  explicit CameraControl(const ZkDeviceInfo& info) : deviceInfo(info) {}
  virtual ~CameraControl() = default;
  virtual int SetExtensionUnit(XuControlQuery& query) = 0;
  virtual int GetExtensionUnit(XuControlQuery& query) = 0;
  virtual int GetProcAmpProperty(long property, long& value, long& flags) = 0;
  virtual int GetCameraControlProperty(long property, long& value, long& flags) = 0;
  virtual int SetCameraControlProperty(long property, long value, long flags) = 0;
  virtual int SetProcAmpProperty(long property, long value, long flags) = 0;
  virtual int GetCameraControlRange(long property, long& min, long& max, long& step, long& defaultValue,
                                    long& capsFlags) = 0;
  virtual int GetProcAmpRange(long property, long& min, long& max, long& step, long& defaultValue, long& capsFlags) = 0;

 protected:
  ZkDeviceInfo deviceInfo;
};

// The UVC-level refinement; adds nothing.
class UVCCameraControl : public CameraControl {
 public:
  using CameraControl::CameraControl;
};
