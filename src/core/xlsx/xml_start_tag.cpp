#include "core/xlsx/xml_start_tag.h"

#include <charconv>
#include <cstdint>

#include "base/utf.h"

namespace mirel::xlsx {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_name(char c) { return is_xml_space(c) || c == '/' || c == '>' || c == '='; }

bool is_allowed_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string_view xml_start_tag_name(std::string_view tag) {
  std::size_t start = tag.empty() || tag.front() != '<' ? 0 : 1;
  std::size_t end = start;
  while (end < tag.size() && !ends_name(tag[end])) ++end;
  return tag.substr(start, end - start);
}

std::string_view xml_local_name(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.find(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

Result<std::vector<RawXmlAttribute>> scan_xml_attributes(std::string_view tag) {
  std::vector<RawXmlAttribute> attributes;
  if (tag.empty() || tag.front() != '<') return fail("start tag does not begin with <");
  std::size_t i = 1 + xml_start_tag_name(tag).size();
  auto malformed = [&](std::size_t at) { return fail("malformed attribute at byte " + std::to_string(at)); };
  while (true) {
    const std::size_t before_space = i;
    while (i < tag.size() && is_xml_space(tag[i])) ++i;
    if (i >= tag.size()) return fail("unterminated start tag");
    if (tag[i] == '>' || (tag[i] == '/' && i + 1 < tag.size() && tag[i + 1] == '>')) return attributes;
    if (i == before_space) return malformed(i);  // attributes are separated by white space
    const std::size_t name_start = i;
    while (i < tag.size() && !ends_name(tag[i])) ++i;
    if (i == name_start) return malformed(i);
    std::string name(tag.substr(name_start, i - name_start));
    while (i < tag.size() && is_xml_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return malformed(i);
    ++i;
    while (i < tag.size() && is_xml_space(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return malformed(i);
    const char quote = tag[i++];
    const std::size_t close = tag.find(quote, i);
    if (close == std::string_view::npos) return malformed(i);
    const std::string_view value = tag.substr(i, close - i);
    if (value.find('<') != std::string_view::npos) return malformed(i);
    attributes.push_back({std::move(name), std::string(value)});
    i = close + 1;
  }
}

std::optional<std::string> decode_xml_text(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    const std::size_t semicolon = raw.find(';', amp);
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view name = raw.substr(amp + 1, semicolon - amp - 1);
    if (name == "amp") out.push_back('&');
    else if (name == "lt") out.push_back('<');
    else if (name == "gt") out.push_back('>');
    else if (name == "quot") out.push_back('"');
    else if (name == "apos") out.push_back('\'');
    else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !is_allowed_xml_char(code))
        return std::nullopt;
      append_utf8(out, code);
    } else {
      return std::nullopt;
    }
    i = semicolon + 1;
  }
  return out;
}

Result<std::optional<std::string>> read_xlsx_xml_attribute(std::string_view tag, std::string_view name) {
  auto attributes = scan_xml_attributes(tag);
  if (!attributes) return fail("Unable to read XLSX XML attribute: " + attributes.error().message);
  for (const RawXmlAttribute& attribute : *attributes) {
    if (attribute.name != name) continue;
    auto decoded = decode_xml_text(attribute.value);
    if (!decoded) return fail("Unable to decode XLSX XML attribute: invalid entity or character reference in " + attribute.name);
    return std::optional<std::string>(std::move(*decoded));
  }
  return std::optional<std::string>();
}

Result<std::vector<RawXmlAttribute>> collect_xml_attributes(std::string_view tag) {
  auto attributes = scan_xml_attributes(tag);
  if (!attributes) return fail("Unable to read XLSX cell attribute: " + attributes.error().message);
  return attributes;
}

Result<std::vector<RawXmlAttribute>> collect_dimension_attributes(std::string_view tag) {
  auto attributes = scan_xml_attributes(tag);
  if (!attributes) return fail("Unable to read XLSX dimension attribute: " + attributes.error().message);
  return attributes;
}

void append_xml_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
}

void append_raw_xml_attribute(std::string& out, const RawXmlAttribute& attribute) {
  out.push_back(' ');
  out += attribute.name;
  out += "=\"";
  for (char c : attribute.value) {
    if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace mirel::xlsx
