// Section -> key -> values map.
#include "ConfigMap.h"

void ConfigMap::Append(const std::string& section, const std::string& key, const Values& values) {
  // try_emplace creates the section only when it is absent, so order_ receives each name once.
  const auto [entry, created] = sections_.try_emplace(section);
  if (created) order_.push_back(section);
  // A repeated key extends its list: "k = 1" followed by "k = 2" stores {"1", "2"}.
  Values& stored = entry->second[key];
  stored.insert(stored.end(), values.begin(), values.end());
}

const ConfigMap::Values& ConfigMap::Get(const std::string& section, const std::string& key) const {
  // A static empty list, so a reference can still be returned for a missing entry.
  static const Values none;
  const auto foundSection = sections_.find(section);
  if (foundSection == sections_.end()) return none;
  const auto foundKey = foundSection->second.find(key);
  return foundKey == foundSection->second.end() ? none : foundKey->second;
}
