#pragma once
// A small streaming XML writer for worksheet parts: start tags, escaped text and end tags go to
// a sink that may fail (a file or an archive entry being written). The first sink failure is
// kept and every later call answers it, so a caller may check once at the end or after each step.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mirel::xlsx {

class WorksheetXmlWriter {
 public:
  using Sink = std::function<Status(std::string_view)>;
  explicit WorksheetXmlWriter(Sink sink) : sink_(std::move(sink)) {}

  // Attribute values are escaped; names are written as given.
  Status start_element(std::string_view name,
                       const std::vector<std::pair<std::string_view, std::string_view>>& attributes = {});
  Status empty_element(std::string_view name,
                       const std::vector<std::pair<std::string_view, std::string_view>>& attributes = {});
  Status end_element(std::string_view name);
  Status text(std::string_view text);
  // Bytes copied unchanged, such as an element of the source worksheet.
  Status raw(std::string_view bytes);

 private:
  Status put(std::string_view bytes);

  Sink sink_;
  std::optional<Error> failure_;
};

// A writer whose sink appends to `out`; it never fails.
WorksheetXmlWriter string_worksheet_xml_writer(std::string& out);

// `&`, `<`, `>` and, inside attributes, `"` as entities.
std::string escape_xml_text(std::string_view text, bool attribute = false);

// One text-valued element of a cell, `<v>` (value) or `<f>` (formula): start tag without
// attributes, the escaped text, end tag. The first writer failure gives
// "Unable to write XLSX worksheet XML: {error}".
Status write_worksheet_text_element(WorksheetXmlWriter& writer, std::string_view name, std::string_view text);

}  // namespace mirel::xlsx
