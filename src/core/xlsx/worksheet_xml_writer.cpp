#include "core/xlsx/worksheet_xml_writer.h"

namespace mirel::xlsx {

std::string escape_xml_text(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

Status WorksheetXmlWriter::put(std::string_view bytes) {
  if (failure_) return fail(*failure_);
  Status written = sink_(bytes);
  if (!written) failure_ = written.error();
  return written;
}

namespace {

std::string tag(std::string_view name, const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
                bool empty) {
  std::string out = "<";
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    out += escape_xml_text(value, true);
    out += '"';
  }
  out += empty ? "/>" : ">";
  return out;
}

}  // namespace

Status WorksheetXmlWriter::start_element(std::string_view name,
                                         const std::vector<std::pair<std::string_view, std::string_view>>& attributes) {
  return put(tag(name, attributes, false));
}

Status WorksheetXmlWriter::empty_element(std::string_view name,
                                         const std::vector<std::pair<std::string_view, std::string_view>>& attributes) {
  return put(tag(name, attributes, true));
}

Status WorksheetXmlWriter::end_element(std::string_view name) {
  std::string out = "</";
  out += name;
  out += '>';
  return put(out);
}

Status WorksheetXmlWriter::text(std::string_view text) { return put(escape_xml_text(text)); }

Status WorksheetXmlWriter::raw(std::string_view bytes) { return put(bytes); }

WorksheetXmlWriter string_worksheet_xml_writer(std::string& out) {
  return WorksheetXmlWriter([&out](std::string_view bytes) -> Status {
    out.append(bytes);
    return {};
  });
}

Status write_worksheet_text_element(WorksheetXmlWriter& writer, std::string_view name, std::string_view text) {
  auto wrap = [](const Status& status) -> Status {
    if (status) return {};
    return fail("Unable to write XLSX worksheet XML: " + status.error().message);
  };
  MIREL_TRY(wrap(writer.start_element(name)));
  MIREL_TRY(wrap(writer.text(text)));
  return wrap(writer.end_element(name));
}

}  // namespace mirel::xlsx
