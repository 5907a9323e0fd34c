#pragma once
// Reading records the way commands receive them, for tables of accepted and refused inputs.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json/json.h"

namespace mirel::testing {

// The record read from JSON text parsed as an IPC payload (repeated keys: the last wins).
template <class T>
Result<T> read_ipc(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) return fail("unparsable test input: " + value.error().message);
  return json::decode<T>(*value);
}

// "" when the text reads, else the record reader's message.
template <class T>
std::string ipc_error(std::string_view text) {
  auto read = read_ipc<T>(text);
  return read.ok() ? std::string() : read.error().message;
}

// A table row: input text and the exact message ("" for accepted).
struct ReadCase {
  std::string_view text;
  std::string_view error;
};

template <class T>
void expect_ipc_reads(std::initializer_list<ReadCase> cases) {
  for (const ReadCase& c : cases) EXPECT_EQ(ipc_error<T>(c.text), c.error) << c.text;
}

}  // namespace mirel::testing
