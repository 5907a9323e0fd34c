#pragma once
// A place in a workspace file that the C/C++ language service found. Only written.

#include <cstdint>
#include <optional>
#include <string>
#include "core/json/record.h"


namespace mirel::agent {

struct CodeLocation {
  std::string path;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::optional<std::string> preview;
  friend bool operator==(const CodeLocation&, const CodeLocation&) = default;
};

MIREL_RECORD(CodeLocation, "CodeLocation",
             field(&CodeLocation::path, "path", required),
             field(&CodeLocation::line, "line", required),
             field(&CodeLocation::column, "column", required),
             field(&CodeLocation::preview, "preview", optional));

}  // namespace mirel::agent
