// Section -> key -> values read from a configuration file, with the sections in file order.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Not thread-safe: the owner serialises use.
class ConfigMap {
 public:
  using Values = std::vector<std::string>;
  using Section = std::unordered_map<std::string, Values>;

  // Appends `values` to section/key, creating both; a new section takes the next place in file order.
  void Append(const std::string& section, const std::string& key, const Values& values);
  // The values of section/key; empty when either is absent.
  const Values& Get(const std::string& section, const std::string& key) const;
  // Section names in the order their first value was stored; every reader visits them in this order.
  const std::vector<std::string>& Sections() const { return order_; }
  bool Empty() const { return order_.empty(); }

 private:
  std::unordered_map<std::string, Section> sections_;
  std::vector<std::string> order_;
};
