// A node of the configuration manager's device tree, as device information sets list it.
#pragma once

#include <optional>
#include <string>

#include <cfgmgr32.h>
#include <devpropdef.h>
#include <guiddef.h>

namespace winsim {

struct DeviceNode {
  DeviceNode(std::string id, std::string parent, const GUID& deviceClass, std::string container)
      : instanceId(std::move(id)),
        parentId(std::move(parent)),
        classGuid(deviceClass),
        containerId(std::move(container)) {}

  std::string instanceId;
  std::string parentId;
  GUID classGuid;
  std::string containerId;  // empty: not readable
  std::optional<std::wstring> locationPath;
  DEVPROPTYPE locationPathType = DEVPROP_TYPE_STRING_LIST;
  DEVINST devInst = 0;
};

}  // namespace winsim
