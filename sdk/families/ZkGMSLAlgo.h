// The GMSL link-margin test objects.
#pragma once

#include <functional>
#include <memory>

#include "zelkorsdk.h"

class ZkZelkorCamera;

// One test run; the caller serialises use of a test object.
class ZkGMSLAlgo {
 public:
  ZkGMSLAlgo() = default;
  ZkGMSLAlgo(const ZkGMSLAlgo&) = delete;
  ZkGMSLAlgo& operator=(const ZkGMSLAlgo&) = delete;
  virtual ~ZkGMSLAlgo() = default;

  // Measures the link's margins `iterations` times; 0 with their averages in `result`, or -1 with `result` as it was.
  virtual int RunGMSLAlgo(std::shared_ptr<ZkZelkorCamera> camera, GMSLMarginResult& result, int iterations,
                          std::function<void(int)> progress) = 0;
};
