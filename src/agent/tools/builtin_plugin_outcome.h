#pragma once
// The outcome of an official plugin tool that the program carries out itself.

#include <string>
#include <variant>

#include "core/json/value.h"

namespace mirel::agent::tools {

struct BuiltinPluginToolOutcome {
  // The plugin and tool pair is not one of the natively handled tools.
  struct NotHandled {};
  struct Failed {
    std::string error;
  };
  struct Succeeded {
    json::Value result;  // normally an object, keys in byte order
    std::string summary;
  };
  std::variant<NotHandled, Failed, Succeeded> state;

  bool handled() const { return !std::holds_alternative<NotHandled>(state); }
};

}  // namespace mirel::agent::tools
