#include "agent/tools/text_replacement.h"

#include <algorithm>

namespace mirel::agent::tools {
namespace {

std::string replace_all_text(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(from, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

void push_replacement_variant(ReplacementVariants& variants, std::string old_text, std::string new_text) {
  const bool known = std::any_of(variants.begin(), variants.end(),
                                 [&old_text](const auto& pair) { return pair.first == old_text; });
  if (!known) variants.emplace_back(std::move(old_text), std::move(new_text));
}

std::uint64_t count_occurrences(std::string_view content, std::string_view old_text) {
  if (old_text.empty()) return 0;
  std::uint64_t count = 0;
  for (std::size_t at = content.find(old_text); at != std::string_view::npos;
       at = content.find(old_text, at + old_text.size()))
    ++count;
  return count;
}

std::optional<ReplacementMatch> replacement_variants_with_crlf(std::string_view content, std::string_view old_text,
                                                               std::string_view new_text) {
  ReplacementVariants variants;
  push_replacement_variant(variants, std::string(old_text), std::string(new_text));
  if (old_text.find('\n') != std::string_view::npos || new_text.find('\n') != std::string_view::npos) {
    std::string old_lf = replace_all_text(old_text, "\r\n", "\n");
    std::string new_lf = replace_all_text(new_text, "\r\n", "\n");
    std::string old_crlf = replace_all_text(old_lf, "\n", "\r\n");
    std::string new_crlf = replace_all_text(new_lf, "\n", "\r\n");
    push_replacement_variant(variants, std::move(old_lf), std::move(new_lf));
    push_replacement_variant(variants, std::move(old_crlf), std::move(new_crlf));
  }
  for (auto& [old_variant, new_variant] : variants) {
    std::uint64_t count = count_occurrences(content, old_variant);
    if (count > 0) return ReplacementMatch{std::move(old_variant), std::move(new_variant), count};
  }
  return std::nullopt;
}

std::string replace_occurrences(std::string_view content, const ReplacementMatch& match, bool all) {
  if (all) return replace_all_text(content, match.old_text, match.new_text);
  std::size_t at = content.find(match.old_text);
  if (at == std::string_view::npos) return std::string(content);
  std::string out(content.substr(0, at));
  out += match.new_text;
  out += content.substr(at + match.old_text.size());
  return out;
}

}  // namespace mirel::agent::tools
