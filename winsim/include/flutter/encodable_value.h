// The values the standard codec carries: null, bool, 32- and 64-bit integers, double, UTF-8 string, typed lists,
// lists and maps.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;

namespace internal {
bool EncodableValueLess(const EncodableValue& lhs, const EncodableValue& rhs);
}  // namespace internal

}  // namespace flutter

// Map keys are ordered by alternative, then by value. A named order rather than operator<: with C++20's rewritten
// comparisons, `<` on a variant that holds containers of itself has no answer.
template <>
struct std::less<flutter::EncodableValue> {
  bool operator()(const flutter::EncodableValue& lhs, const flutter::EncodableValue& rhs) const {
    return flutter::internal::EncodableValueLess(lhs, rhs);
  }
};

namespace flutter {

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

namespace internal {
// The alternatives in the order of their indices. A typed list is never an EncodableList.
using EncodableValueVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                           std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                           std::vector<double>, EncodableList, EncodableMap, std::vector<float>>;
}  // namespace internal

// A std::variant: read it with std::get, std::get_if, std::holds_alternative and std::visit.
class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;
  // A text literal is a string, never a bool.
  explicit EncodableValue(const char* text) : super(std::string(text)) {}
  EncodableValue& operator=(const char* text) {
    super::operator=(std::string(text));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }
  // The integer of an int32 or int64 value; throws std::bad_variant_access for any other.
  int64_t LongValue() const {
    if (const auto* small = std::get_if<int32_t>(this)) return *small;
    return std::get<int64_t>(*this);
  }
};

namespace internal {

// Doubles order totally (NaN included), so that any decoded map is a valid one.
inline bool NumberLess(double lhs, double rhs) { return std::strong_order(lhs, rhs) < 0; }

inline bool EncodableValueLess(const EncodableValue& lhs, const EncodableValue& rhs) {
  if (lhs.index() != rhs.index()) return lhs.index() < rhs.index();
  return std::visit(
      [&rhs](const auto& left) {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(rhs);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, double>) {
          return NumberLess(left, right);
        } else if constexpr (std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<float>>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), NumberLess);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), EncodableValueLess);
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                              [](const auto& a, const auto& b) {
                                                if (EncodableValueLess(a.first, b.first)) return true;
                                                if (EncodableValueLess(b.first, a.first)) return false;
                                                return EncodableValueLess(a.second, b.second);
                                              });
        } else {
          return left < right;
        }
      },
      static_cast<const EncodableValueVariant&>(lhs));
}

}  // namespace internal

}  // namespace flutter
