#pragma once
// Table helpers for record tests: read a JSON text, decode it as T and compare the outcome
// ("ok" or the exact error text) with the expected one.

#include <string>
#include <string_view>
#include <initializer_list>

#include <gtest/gtest.h>
#include "core/json/value.h"

#include "core/json/json.h"
#include "core/json/record.h"

namespace mirel::testing {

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

// The record read from JSON text parsed as commands receive it (the IPC reader: repeated keys, the
// last wins).
template <class T>
Result<T> read_ipc(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) return fail("unparsable test input: " + value.error().message);
  return json::decode<T>(*value);
}

template <class T>
std::string ipc_outcome(std::string_view text) {
  auto read = read_ipc<T>(text);
  return read.ok() ? std::string("ok") : read.error().message;
}

template <class T>
void expect_ipc_reads(std::initializer_list<ReadCase> cases) {
  for (const ReadCase& c : cases) EXPECT_EQ(ipc_outcome<T>(c.input), c.outcome) << "input: " << c.input;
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

}  // namespace mirel::testing
