#include "core/json/value_equality.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace mirel::json {
namespace {

// The integer kinds widened to one type: a large unsigned never meets a negative.
__int128 integer_value(const Value& value) {
  if (value.is_number_unsigned()) return static_cast<__int128>(value.get<std::uint64_t>());
  return static_cast<__int128>(value.get<std::int64_t>());
}

bool numbers_equal(const Value& a, const Value& b) {
  const bool a_float = a.is_number_float();
  const bool b_float = b.is_number_float();
  if (!a_float && !b_float) return integer_value(a) == integer_value(b);
  if (a_float && b_float) return a.get<double>() == b.get<double>();
  const double floating = a_float ? a.get<double>() : b.get<double>();
  const Value& integer = a_float ? b : a;
  // -2^63 <= f < 2^64, integral: then the conversion to 128 bits is exact.
  if (!(floating >= -9223372036854775808.0 && floating < 18446744073709551616.0)) return false;
  if (std::trunc(floating) != floating) return false;
  return static_cast<__int128>(floating) == integer_value(integer);
}

}  // namespace

bool json_values_equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [left, right] = pending.back();
    pending.pop_back();
    if (left->is_number() && right->is_number()) {
      if (!numbers_equal(*left, *right)) return false;
      continue;
    }
    if (left->type() != right->type()) return false;
    if (left->is_array()) {
      if (left->size() != right->size()) return false;
      for (std::size_t i = 0; i < left->size(); ++i) pending.emplace_back(&(*left)[i], &(*right)[i]);
    } else if (left->is_object()) {
      if (left->size() != right->size()) return false;
      for (auto it = left->begin(); it != left->end(); ++it) {
        auto other = right->find(it.key());
        if (other == right->end()) return false;
        pending.emplace_back(&*it, &*other);
      }
    } else if (*left != *right) {
      return false;
    }
  }
  return true;
}

}  // namespace mirel::json
