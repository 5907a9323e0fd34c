#pragma once
// The debug session records: variables, registers, stack frames and memory of the target. They
// travel inside the Reze debug host's replies (read from each reply line's text: keys in text
// order, a repeated key refused) and out to the web UI and the agent's debug tool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace mirel::debug {

// One variable or expression value.
struct DebugVariable {
  std::int32_t id = 0;
  std::int32_t index = 0;
  std::int32_t child_count = 0;
  std::int32_t type_size = 0;
  std::optional<std::string> name;
  std::optional<std::string> qualified_name;
  std::optional<std::string> type_name;
  std::optional<std::string> value;
  bool editable = false;
  bool pointer = false;
  bool function = false;
  bool structure = false;
  bool union_value = false;
  bool class_value = false;
  bool array = false;
  bool enumeration = false;
  bool automatic = false;
  bool parameter = false;
  bool static_value = false;
  bool global = false;
  friend bool operator==(const DebugVariable&, const DebugVariable&) = default;
};
MIREL_RECORD(DebugVariable, "DebugVariable",
             field(&DebugVariable::id, "id", required),
             field(&DebugVariable::index, "index", required),
             field(&DebugVariable::child_count, "childCount", required),
             field(&DebugVariable::type_size, "typeSize", required),
             field(&DebugVariable::name, "name", optional),
             field(&DebugVariable::qualified_name, "qualifiedName", optional),
             field(&DebugVariable::type_name, "typeName", optional),
             field(&DebugVariable::value, "value", optional),
             field(&DebugVariable::editable, "editable", required),
             field(&DebugVariable::pointer, "pointer", required),
             field(&DebugVariable::function, "function", required),
             field(&DebugVariable::structure, "structure", required),
             field(&DebugVariable::union_value, "unionValue", required),
             field(&DebugVariable::class_value, "classValue", required),
             field(&DebugVariable::array, "array", required),
             field(&DebugVariable::enumeration, "enumeration", required),
             field(&DebugVariable::automatic, "automatic", required),
             field(&DebugVariable::parameter, "parameter", required),
             field(&DebugVariable::static_value, "staticValue", required),
             field(&DebugVariable::global, "global", required));

struct DebugRegister {
  std::uint32_t index = 0;
  std::string group;
  std::string name;
  std::string value;
  bool program_counter = false;
  bool writable = false;
  friend bool operator==(const DebugRegister&, const DebugRegister&) = default;
};
MIREL_RECORD(DebugRegister, "DebugRegister",
             field(&DebugRegister::index, "index", required),
             field(&DebugRegister::group, "group", required),
             field(&DebugRegister::name, "name", required),
             field(&DebugRegister::value, "value", required),
             field(&DebugRegister::program_counter, "programCounter", required),
             field(&DebugRegister::writable, "writable", required));

struct DebugSourceLocation {
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::string> function;
  std::optional<std::string> address;
  friend bool operator==(const DebugSourceLocation&, const DebugSourceLocation&) = default;
};
MIREL_RECORD(DebugSourceLocation, "DebugSourceLocation",
             field(&DebugSourceLocation::file, "file", optional),
             field(&DebugSourceLocation::line, "line", optional),
             field(&DebugSourceLocation::function, "function", optional),
             field(&DebugSourceLocation::address, "address", optional));

struct DebugStackFrame {
  std::uint32_t number = 0;
  std::uint32_t task = 0;
  std::uint32_t variables_count = 0;
  std::string current_address;
  std::string return_address;
  std::optional<DebugSourceLocation> location;
  friend bool operator==(const DebugStackFrame&, const DebugStackFrame&) = default;
};
MIREL_RECORD(DebugStackFrame, "DebugStackFrame",
             field(&DebugStackFrame::number, "number", required),
             field(&DebugStackFrame::task, "task", required),
             field(&DebugStackFrame::variables_count, "variablesCount", required),
             field(&DebugStackFrame::current_address, "currentAddress", required),
             field(&DebugStackFrame::return_address, "returnAddress", required),
             field(&DebugStackFrame::location, "location", optional));

// A block of target memory; `bytes` holds integers 0 to 255.
struct DebugMemoryBlock {
  std::string address;
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> error_address;
  std::optional<std::uint32_t> error_code;
  friend bool operator==(const DebugMemoryBlock&, const DebugMemoryBlock&) = default;
};
MIREL_RECORD(DebugMemoryBlock, "DebugMemoryBlock",
             field(&DebugMemoryBlock::address, "address", required),
             field(&DebugMemoryBlock::bytes, "bytes", required),
             field(&DebugMemoryBlock::error_address, "errorAddress", optional),
             field(&DebugMemoryBlock::error_code, "errorCode", optional));

}  // namespace mirel::debug
