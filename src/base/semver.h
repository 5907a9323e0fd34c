#pragma once
// Semantic Versioning 2.0.0 versions: exactly three dot-separated numbers, an
// optional "-" pre-release and an optional "+" build part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirel {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-"
  std::string build;        // without the "+"

  std::string to_string() const;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// None for anything the grammar does not accept (leading zeros in numbers and in
// numeric pre-release identifiers included).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Semantic Versioning precedence (build metadata ignored): negative, 0 or positive.
int compare_semantic_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace mirel
