// Where a log line comes from: the tag naming the function that writes it and the source line of the call.
#pragma once

#include <concepts>
#include <cstdint>
#include <source_location>
#include <string_view>

class LogSite {
 public:
  // The tag at the line of the call that converts it, which for a tag passed as an argument is the line of the call
  // it is passed to. Views the tag: it must outlive the site.
  template <class Tag>
  requires std::convertible_to<const Tag&, std::string_view> LogSite(
      const Tag& tag, std::source_location where = std::source_location::current())
      : tag(tag), line(where.line()) {}
  LogSite(std::string_view tag, std::uint_least32_t line) : tag(tag), line(line) {}

  std::string_view tag;
  std::uint_least32_t line;
};
