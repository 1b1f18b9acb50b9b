// The configuration manager's device nodes: instance identifiers and parents behind DEVINST numbers.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <cfgmgr32.h>

namespace winsim {

// Process-wide; a node keeps its number for the life of the process. Thread-safe.
class DevNodeTable {
 public:
  static DevNodeTable& Get();

  // The node of `instanceId`, made on first sight; records its parent (none when `parentId` is empty).
  DEVINST Register(const std::string& instanceId, const std::string& parentId);
  std::optional<std::string> InstanceIdOf(DEVINST node) const;
  // 0 when the node is unknown or has no parent.
  DEVINST ParentOf(DEVINST node) const;

 private:
  struct Node {
    std::string instanceId;
    DEVINST parent = 0;
  };
  DEVINST Intern(const std::string& instanceId);
  const Node* Find(DEVINST node) const;

  mutable std::mutex mutex_;
  std::vector<Node> nodes_;  // DEVINST n is nodes_[n - 1]
  std::unordered_map<std::string, DEVINST> byInstanceId_;
};

}  // namespace winsim
