#include "core/xlsx/worksheet_text_element.h"

#include "core/xlsx/xml_start_tag.h"

namespace mirel::xlsx {

Status write_worksheet_text_element(std::string& writer, std::string_view name, std::string_view text) {
  writer.push_back('<');
  writer.append(name);
  writer.push_back('>');
  append_xml_escaped(writer, text);
  writer += "</";
  writer.append(name);
  writer.push_back('>');
  return {};
}

}  // namespace mirel::xlsx
