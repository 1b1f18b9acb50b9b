// The source text of the SDK, for a check that a log line's site is the line of its call; a program that includes
// this defines ZK_SOURCE_DIR as the source tree's root followed by "/".
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zelkorsdk.h>

#include "support/LogCapture.h"
#include "support/SitedLine.h"

// Line `number` (from 1) of the file at `path` below the source tree; empty when the file is shorter.
inline std::string SourceLine(const std::string& path, unsigned long number) {
  std::ifstream file(std::string(ZK_SOURCE_DIR) + path);
  std::string text;
  unsigned long line = 0;
  while (line < number && std::getline(file, text)) ++line;
  return line == number ? text : std::string();
}

// Expects a line at `level` of shape `shape` (SiteShape), and every such line's site a line of `file` holding `call`.
inline void ExpectWrittenAtCall(const LogCapture& capture, ZK_LOG_LEVEL level, const std::string& shape,
                                const std::string& file, const std::string& call) {
  const std::vector<unsigned long> lines = SiteLinesOf(capture, level, shape);
  EXPECT_FALSE(lines.empty()) << shape;
  for (const unsigned long line : lines) {
    EXPECT_NE(SourceLine(file, line).find(call), std::string::npos) << file << ":" << line << " for " << shape;
  }
}
