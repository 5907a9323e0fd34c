#pragma once
// The complete vocabulary of commands the web UI may call: every name with its kind. Any other
// name is answered "Command {} not found". A name of this table whose body is not built yet is
// simply not registered, and is answered the same way.

#include <optional>
#include <span>
#include <string_view>

#include "commands/dispatch/dispatch.h"

namespace mirel::commands {

struct CommandTableEntry {
  std::string_view name;
  CommandKind kind;
};

// All commands, sorted by name.
std::span<const CommandTableEntry> command_table();

// The kind of a table name, or none for a name outside the table.
std::optional<CommandKind> command_table_kind(std::string_view name);

// Every name is between these lengths (in bytes); a name of another length is refused unread.
inline constexpr std::size_t kMinCommandNameLength = 8;
inline constexpr std::size_t kMaxCommandNameLength = 44;

}  // namespace mirel::commands
