// Device nodes of the configuration manager and its parent and identifier queries.
#include "DevNodeTable.h"

#include <cstring>

#include "HostFaultTable.h"
#include "PlatformCallCounter.h"

namespace winsim {

DevNodeTable& DevNodeTable::Get() {
  static DevNodeTable* table = new DevNodeTable;  // never destroyed: nodes may be asked for during exit
  return *table;
}

// Registering the same instance again keeps its number but overwrites its parent. A parent is
// interned here too, so it gets a number before it registers itself.
DEVINST DevNodeTable::Register(const std::string& instanceId, const std::string& parentId) {
  std::lock_guard lock(mutex_);
  const DEVINST node = Intern(instanceId);
  const DEVINST parent = parentId.empty() ? 0 : Intern(parentId);
  // Node numbers are 1-based, hence the - 1.
  nodes_[node - 1].parent = parent;
  return node;
}

std::optional<std::string> DevNodeTable::InstanceIdOf(DEVINST node) const {
  std::lock_guard lock(mutex_);
  const Node* found = Find(node);
  if (found == nullptr) return std::nullopt;
  return found->instanceId;
}

DEVINST DevNodeTable::ParentOf(DEVINST node) const {
  std::lock_guard lock(mutex_);
  const Node* found = Find(node);
  return found == nullptr ? 0 : found->parent;
}

DEVINST DevNodeTable::Intern(const std::string& instanceId) {
  // The candidate number is the next 1-based slot, and try_emplace keeps the existing number for a
  // known identifier. On an empty table the first identifier gets 1 and lives in nodes_[0].
  const auto [found, made] = byInstanceId_.try_emplace(instanceId, static_cast<DEVINST>(nodes_.size() + 1));
  // Only a new identifier grows nodes_, which keeps numbers and slots aligned.
  if (made) nodes_.push_back({instanceId, 0});
  return found->second;
}

const DevNodeTable::Node* DevNodeTable::Find(DEVINST node) const {
  // Number 0 is never handed out, so it finds nothing, and so does any number past the count.
  return node == 0 || node > nodes_.size() ? nullptr : &nodes_[node - 1];
}

}  // namespace winsim

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST device, ULONG) {
  WINSIM_COUNT_CALL();
  if (parent == nullptr) return CR_INVALID_POINTER;
  *parent = 0;
  const winsim::DevNodeTable& table = winsim::DevNodeTable::Get();
  // An unknown node gives CR_INVALID_DEVNODE. A known node without a parent gives
  // CR_NO_SUCH_DEVNODE, with *parent left at 0.
  if (!table.InstanceIdOf(device)) return CR_INVALID_DEVNODE;
  *parent = table.ParentOf(device);
  return *parent == 0 ? CR_NO_SUCH_DEVNODE : CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDA(DEVINST device, PSTR buffer, ULONG bufferLength, ULONG) {
  WINSIM_COUNT_CALL();
  if (buffer == nullptr) return CR_INVALID_POINTER;
  // A host fault set for this call returns its code before any lookup.
  if (const auto failure = winsim::TakeHostFault(winsim::HostCall::kCMGetDeviceId)) return *failure;
  const std::optional<std::string> id = winsim::DevNodeTable::Get().InstanceIdOf(device);
  if (!id) return CR_INVALID_DEVNODE;
  // The length must count the terminator, so a 10-character identifier needs bufferLength 11.
  if (bufferLength < id->size() + 1) return CR_BUFFER_SMALL;
  std::memcpy(buffer, id->c_str(), id->size() + 1);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST device, PWSTR buffer, ULONG bufferLength, ULONG) {
  WINSIM_COUNT_CALL();
  if (buffer == nullptr) return CR_INVALID_POINTER;
  if (const auto failure = winsim::TakeHostFault(winsim::HostCall::kCMGetDeviceId)) return *failure;
  const std::optional<std::string> id = winsim::DevNodeTable::Get().InstanceIdOf(device);
  if (!id) return CR_INVALID_DEVNODE;
  if (bufferLength < id->size() + 1) return CR_BUFFER_SMALL;
  // Each byte of the identifier becomes one wide character.
  std::copy(id->begin(), id->end(), buffer);
  buffer[id->size()] = L'\0';
  return CR_SUCCESS;
}
