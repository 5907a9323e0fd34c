#pragma once
// The bytes of one XML start tag as the worksheet rewrite sees them: its qualified name and its
// attributes with their values exactly as written, so that a rebuilt tag can take them over
// without decoding and re-encoding, and one attribute's decoded value on request.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mirel::xlsx {

struct RawXmlAttribute {
  std::string name;   // qualified, prefix included
  std::string value;  // as written between the quotes; entity references not expanded
};

// The qualified name of a start tag ("<x:c r=…>" gives "x:c").
std::string_view xml_start_tag_name(std::string_view tag);

// The part after the first ':' of a qualified name; the whole name when it has none.
std::string_view xml_local_name(std::string_view qualified_name);

// Every attribute of the tag in document order. Error: the reader's text for a malformed list.
Result<std::vector<RawXmlAttribute>> scan_xml_attributes(std::string_view tag);

// The first attribute whose name equals `name` byte for byte (prefixes included), its value with
// the predefined entities and character references decoded; none without one. Errors:
// "Unable to read XLSX XML attribute: {}", "Unable to decode XLSX XML attribute: {}".
Result<std::optional<std::string>> read_xlsx_xml_attribute(std::string_view tag, std::string_view name);

// All attributes, values as written. Error: "Unable to read XLSX cell attribute: {}".
Result<std::vector<RawXmlAttribute>> collect_xml_attributes(std::string_view tag);
// The same for the worksheet's dimension tag. Error: "Unable to read XLSX dimension attribute: {}".
Result<std::vector<RawXmlAttribute>> collect_dimension_attributes(std::string_view tag);

// Text with the predefined entities and character references decoded; none when a reference is
// unknown, unterminated or names a character XML does not allow.
std::optional<std::string> decode_xml_text(std::string_view raw);

// `text` escaped with the five predefined entities.
void append_xml_escaped(std::string& out, std::string_view text);

// ` name="value"` with a value taken over as written. A value that was single-quoted may hold a
// double quote; it is written as &quot; so that the double-quoted form stays well-formed.
void append_raw_xml_attribute(std::string& out, const RawXmlAttribute& attribute);

}  // namespace mirel::xlsx
