// The device list over Media Foundation's video capture sources.
#pragma once

#include <string>
#include <vector>

#include <windows.h>
#include <mfidl.h>

#include "ComHeld.h"
#include "PlatformCameraList.h"
#include "core/ConfigMap.h"

// Not thread-safe: the camera manager serialises every enumeration.
class PlatformCameraListWin : public PlatformCameraList {
 public:
  explicit PlatformCameraListWin(const ConfigMap& config);

  int GetCameraDeviceList(std::vector<ZkDeviceInfo>& list) override;
  // The activation object of the last enumeration at `index`, with a reference for the caller; null when none.
  IMFActivate* GetDevice(int index);
  // The product family of a device name: the first matching value of a family section's "products".
  static int GetProductType(const std::string& name, const ConfigMap& config);
  // Enumerates again, appending one record per usable device; the result of MFEnumDeviceSources.
  HRESULT EnumerateDevices(std::vector<ZkDeviceInfo>& list);

 private:
  // The record of the device at `index` without its serial number and location path; false when its name or link
  // cannot be read.
  bool ReadDevice(UINT32 index, ZkDeviceInfo& info);

  ComHeld<IMFAttributes> attributes;
  std::vector<ComHeld<IMFActivate>> devices;  // of the last enumeration, in its order
  ConfigMap configMap;
};
