// The platform's device enumerator.
#pragma once

#include <vector>

#include "zelkorsdk.h"

class PlatformCameraList {
 public:
  virtual ~PlatformCameraList() = default;
  // Fills `list` with the video capture devices present now; 0.
  virtual int GetCameraDeviceList(std::vector<ZkDeviceInfo>& list) = 0;
};
