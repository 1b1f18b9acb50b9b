// Log lines written at a site ("[tag][<line>]"): their message with the site's line shown as "#", and that line.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include <zelkorsdk.h>

#include "support/LogCapture.h"

struct SitedMessage {
  std::string shape;       // the message after the date and level fields, the first bracketed number as "[#]"
  unsigned long line = 0;  // that number; 0 when there is none
};

inline SitedMessage SiteShape(const std::string& text) {
  static const std::regex kSiteLine(R"(\[(\d+)\])");
  const std::size_t level = text.find("] [");
  const std::size_t start = level == std::string::npos ? 0 : text.find("] ", level + 3) + 2;
  const std::string message = text.substr(start);
  std::smatch match;
  if (!std::regex_search(message, match, kSiteLine)) return {message, 0};
  return {match.prefix().str() + "[#]" + match.suffix().str(), std::stoul(match[1].str())};
}

// The site lines of the lines of `capture` at `level` whose shape is `shape`.
inline std::vector<unsigned long> SiteLinesOf(const LogCapture& capture, ZK_LOG_LEVEL level, const std::string& shape) {
  std::vector<unsigned long> lines;
  for (const LogLine& line : capture.Lines()) {
    const SitedMessage message = SiteShape(line.text);
    if (line.level == level && message.shape == shape) lines.push_back(message.line);
  }
  return lines;
}
