// The eHDR models the tests use besides the two built in. The SDK reads them from its configuration once per process,
// so a program whose cases rely on them registers this environment: the list then comes from here before any case
// runs, whichever case runs first.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "families/eHDRProductList.h"
#include "support/TempDir.h"

class eHDRTestProducts : public testing::Environment {
 public:
  // " 0824" keeps its blank: values are taken byte for byte.
  static constexpr const char* kConfiguration = "[EHDR]\npids = 0823,0831,082a, 0824\n";

  void SetUp() override {
    const char* variable = std::getenv(kVariable);
    const std::optional<std::string> previous = variable ? std::optional<std::string>(variable) : std::nullopt;
    const TempDir config;
    config.Write("ZkConfig.conf", kConfiguration);
    setenv(kVariable, config.Path().c_str(), 1);
    IseHDRSupportedPID("");  // the first call reads the list
    if (previous) {
      setenv(kVariable, previous->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }

 private:
  static constexpr const char* kVariable = "ZELKORSDK_CONFIG_PATH";
};
