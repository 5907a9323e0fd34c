#pragma once
// An optional machine-word count read with its own type name ("usize") in error texts.
//
// The record layer's `machine_word` flag names plain integer fields; a field that is both optional
// and machine-word sized holds this wrapper instead, so `null`/absent still read as none while a
// wrong value is reported against "usize".

#include <cstddef>
#include <cstdint>

#include "base/result.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace mirel::commands {

struct MachineWord {
  std::uint64_t value = 0;
  friend bool operator==(const MachineWord&, const MachineWord&) = default;
};

Result<MachineWord> mirel_json_decode(const json::Value& value, const MachineWord*);
json::Value mirel_json_encode(const MachineWord& word);

}  // namespace mirel::commands
