#pragma once
// Table helpers for record tests: read a JSON text as a value, decode it as T and
// compare the outcome ("ok" or the error text) with the expected one.

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include "core/json/value.h"

#include "core/json/record.h"

namespace mirel::agent::testing {

inline mirel::json::Value value_of(std::string_view text) { return mirel::json::Value::parse(text); }

template <class T>
std::string read_outcome(std::string_view text) {
  auto result = json::decode<T>(value_of(text));
  return result.ok() ? std::string("ok") : result.error().message;
}

struct ReadCase {
  const char* input;
  const char* outcome;  // "ok" or the exact error text
};

template <class T, std::size_t N>
void expect_outcomes(const ReadCase (&cases)[N]) {
  for (const ReadCase& c : cases) EXPECT_EQ(read_outcome<T>(c.input), c.outcome) << "input: " << c.input;
}

template <class T>
T read_ok(std::string_view text) {
  auto result = json::decode<T>(value_of(text));
  EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message);
  return result.ok() ? std::move(result).value() : T{};
}

// Written as a value and read again, the record is unchanged.
template <class T>
void expect_round_trip(const T& record) {
  auto again = json::decode<T>(json::encode(record));
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_TRUE(*again == record) << json::encode(record).dump();
}

}  // namespace mirel::agent::testing
