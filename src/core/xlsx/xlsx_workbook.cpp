#include "core/xlsx/xlsx_workbook.h"

#include <charconv>
#include <cerrno>
#include <fstream>
#include <cstring>
#include <unordered_map>

#include "base/ascii.h"
#include "base/utf.h"
#include "core/agent_config/config_io.h"
#include "core/xlsx/a1_reference.h"
#include "core/xlsx/shared_formulas.h"
#include "core/xlsx/xlsx_archive.h"
#include "core/xlsx/xml_stream.h"
#include "platform/system_error.h"

namespace mirel::xlsx {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRelationshipsPart = "xl/_rels/workbook.xml.rels";

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_true_flag(const char* value) {
  return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
}

// The relationship id of a `sheet` element: `r:id`, or an `id` under another prefix.
const char* relationship_id_attribute(const char** attributes) {
  if (const char* value = find_xml_attribute(attributes, "r:id")) return value;
  for (const char** a = attributes; a && *a; a += 2) {
    const char* colon = std::strrchr(a[0], ':');
    if (colon && std::strcmp(colon + 1, "id") == 0) return a[1];
  }
  return nullptr;
}

// Counts the cells, rows and shared strings a load builds. Ten bytes of a part can describe
// an empty cell worth a hundred bytes of model, so the archive limits alone do not bound memory.
struct ModelBudget {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  bool exceeded = false;
  bool take() {
    if (exceeded || ++used <= limit) return !exceeded;
    exceeded = true;
    return false;
  }
  std::string failure() const {
    return "the workbook holds more than " + std::to_string(limit) + " cells, rows and shared strings";
  }
};

class WorkbookPartHandler : public XmlHandler {
 public:
  explicit WorkbookPartHandler(XlsxWorkbook& workbook) : workbook_(workbook) {}
  void start_element(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      XlsxSheetEntry entry;
      if (const char* value = find_xml_attribute(attributes, "name")) entry.name = value;
      if (const char* value = relationship_id_attribute(attributes)) entry.relationship_id = value;
      if (const char* value = find_xml_attribute(attributes, "sheetId")) entry.sheet_id = parse_u32(value).value_or(0);
      if (const char* value = find_xml_attribute(attributes, "state"); value && *value) entry.state = value;
      workbook_.sheet_entries.push_back(std::move(entry));
    } else if (name == "workbookPr") {
      workbook_.date1904 = is_true_flag(find_xml_attribute(attributes, "date1904"));
    }
  }
  void end_element(std::string_view) override {}

 private:
  XlsxWorkbook& workbook_;
};

struct Relationship {
  std::string type;
  std::string target;
  bool external = false;
};

class RelationshipsHandler : public XmlHandler {
 public:
  void start_element(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    const char* id = find_xml_attribute(attributes, "Id");
    if (!id) return;
    Relationship relationship;
    if (const char* value = find_xml_attribute(attributes, "Type")) relationship.type = value;
    if (const char* value = find_xml_attribute(attributes, "Target")) relationship.target = value;
    if (const char* mode = find_xml_attribute(attributes, "TargetMode")) relationship.external = std::strcmp(mode, "External") == 0;
    relationships.emplace(id, std::move(relationship));
  }
  void end_element(std::string_view) override {}
  std::unordered_map<std::string, Relationship> relationships;
};

// Shared strings: the `t` texts of each `si`, directly or in rich-text runs; phonetic runs
// (`rPh`) are not part of the text.
class SharedStringsHandler : public XmlHandler {
 public:
  SharedStringsHandler(std::vector<std::string>& strings, ModelBudget& budget) : strings_(strings), budget_(budget) {}
  void start_element(std::string_view name, const char**) override {
    if (name == "si") {
      if (!budget_.take()) return;
      strings_.emplace_back();
      in_item_ = true;
    } else if (name == "rPh") {
      ++phonetic_depth_;
    } else if (name == "t" && in_item_ && phonetic_depth_ == 0) {
      in_text_ = true;
    }
  }
  void end_element(std::string_view name) override {
    if (name == "si") in_item_ = false;
    else if (name == "rPh" && phonetic_depth_ > 0) --phonetic_depth_;
    else if (name == "t") in_text_ = false;
  }
  void text(std::string_view text) override {
    if (in_text_ && !budget_.exceeded) strings_.back().append(text);
  }

 private:
  std::vector<std::string>& strings_;
  ModelBudget& budget_;
  bool in_item_ = false;
  bool in_text_ = false;
  int phonetic_depth_ = 0;
};

class StylesHandler : public XmlHandler {
 public:
  explicit StylesHandler(XlsxStyles& styles) : styles_(styles) {}
  void start_element(std::string_view name, const char** attributes) override {
    if (name == "cellXfs") {
      in_cell_formats_ = true;
    } else if (name == "xf" && in_cell_formats_) {
      const char* id = find_xml_attribute(attributes, "numFmtId");
      styles_.cell_format_number_formats.push_back(id ? parse_u32(id).value_or(0) : 0);
    } else if (name == "numFmt") {
      const char* id = find_xml_attribute(attributes, "numFmtId");
      const char* code = find_xml_attribute(attributes, "formatCode");
      if (id && code)
        if (auto parsed = parse_u32(id)) styles_.custom_number_formats[*parsed] = code;
    }
  }
  void end_element(std::string_view name) override {
    if (name == "cellXfs") in_cell_formats_ = false;
  }

 private:
  XlsxStyles& styles_;
  bool in_cell_formats_ = false;
};

// "2024-01-01", "2024-01-01T12:30:00", "2024-01-01T12:30:00.250" (ISO dates of `t="d"` cells).
std::optional<XlsxDateTime> parse_iso_date_time(std::string_view text) {
  XlsxDateTime value;
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  const std::size_t t = text.find('T');
  const std::string_view date = text.substr(0, t);
  if (std::sscanf(std::string(date).c_str(), "%d-%u-%u", &year, &month, &day) != 3) return std::nullopt;
  if (t != std::string_view::npos) {
    std::string time(text.substr(t + 1));
    double seconds = 0;
    if (std::sscanf(time.c_str(), "%u:%u:%lf", &hour, &minute, &seconds) < 2) return std::nullopt;
    second = static_cast<unsigned>(seconds);
    millisecond = static_cast<unsigned>((seconds - second) * 1000 + 0.5) % 1000;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  value.year = year;
  value.month = static_cast<std::uint8_t>(month);
  value.day = static_cast<std::uint8_t>(day);
  value.hour = static_cast<std::uint8_t>(hour);
  value.minute = static_cast<std::uint8_t>(minute);
  value.second = static_cast<std::uint8_t>(second);
  value.millisecond = static_cast<std::uint16_t>(millisecond);
  return value;
}

class WorksheetHandler : public XmlHandler {
 public:
  // `keep`: the cells to build (key (row << 32) | column); nullptr builds every cell.
  WorksheetHandler(XlsxWorksheet& sheet, ModelBudget& budget, const std::unordered_set<std::uint64_t>* keep = nullptr)
      : sheet_(sheet), budget_(budget), keep_(keep) {}

  void start_element(std::string_view name, const char** attributes) override {
    if (name == "c") {
      start_cell(attributes);
    } else if (in_cell_) {
      if (skipping_) {
        // A cell that is not kept still names its shared formula, which kept cells may share.
        if (name == "f") start_formula(attributes);
      } else if (name == "v") {
        collecting_ = Collect::value;
      } else if (name == "f") {
        start_formula(attributes);
      } else if (name == "is") {
        in_inline_ = true;
      } else if (name == "rPh") {
        ++phonetic_depth_;
      } else if (name == "t" && in_inline_ && phonetic_depth_ == 0) {
        collecting_ = Collect::inline_text;
      }
    } else if (name == "row") {
      start_row(attributes);
    } else if (name == "dimension") {
      if (const char* ref = find_xml_attribute(attributes, "ref")) sheet_.dimension = ref;
    } else if (name == "mergeCell") {
      if (const char* ref = find_xml_attribute(attributes, "ref")) sheet_.merged_ranges.emplace_back(ref);
    }
  }

  void end_element(std::string_view name) override {
    if (!in_cell_ || budget_.exceeded) return;
    if (name == "c") {
      finish_cell();
    } else if (name == "f") {
      finish_formula();
    } else if (name == "is") {
      in_inline_ = false;
    } else if (name == "rPh" && phonetic_depth_ > 0) {
      --phonetic_depth_;
    }
    if (name == "v" || name == "t" || name == "f") collecting_ = Collect::none;
  }

  void text(std::string_view text) override {
    switch (collecting_) {
      case Collect::value: value_.append(text); break;
      case Collect::inline_text: inline_text_.append(text); break;
      case Collect::formula: formula_.append(text); break;
      case Collect::none: break;
    }
  }

  const std::string& failure() const { return failure_; }

 private:
  enum class Collect { none, value, inline_text, formula };

  void start_row(const char** attributes) {
    if (!budget_.take()) return;
    XlsxRow row;
    const char* r = find_xml_attribute(attributes, "r");
    std::optional<std::uint32_t> number;
    if (r && *r && std::strspn(r, "0123456789") == std::strlen(r)) number = parse_u32(r);
    row.number = number.value_or(1);
    row_index_ = number && *number > 0 ? *number - 1 : next_row_index_;
    next_row_index_ = row_index_ + 1;
    next_column_ = 0;
    sheet_.rows.push_back(std::move(row));
  }

  void start_cell(const char** attributes) {
    if (sheet_.rows.empty()) start_row(nullptr);
    in_cell_ = true;
    in_inline_ = false;
    phonetic_depth_ = 0;
    value_.clear();
    inline_text_.clear();
    has_address_ = false;
    cell_ = XlsxCell();
    const char* r = find_xml_attribute(attributes, "r");
    std::optional<CellPosition> position;
    if (r) {
      if (auto parsed = parse_cell_reference(r)) position = *parsed;
    }
    if (position) {
      has_address_ = true;
      cell_.column = position->column;
      cell_.row = position->row;
    } else {
      cell_.column = next_column_;
      cell_.row = row_index_;
    }
    next_column_ = cell_.column + 1;
    skipping_ = keep_ && !keep_->contains((static_cast<std::uint64_t>(cell_.row) << 32) | cell_.column);
    if (skipping_) return;
    if (!budget_.take()) {
      in_cell_ = false;
      return;
    }
    const char* type = find_xml_attribute(attributes, "t");
    type_ = type ? type : "n";
    if (const char* style = find_xml_attribute(attributes, "s")) cell_.style_index = parse_u32(style);
  }

  void start_formula(const char** attributes) {
    collecting_ = Collect::formula;
    formula_.clear();
    const char* type = find_xml_attribute(attributes, "t");
    shared_ = type && std::strcmp(type, "shared") == 0;
    shared_index_.reset();
    if (shared_)
      if (const char* si = find_xml_attribute(attributes, "si")) shared_index_ = parse_u32(si);
  }

  void finish_formula() {
    if (!formula_.empty() && !skipping_) cell_.formula = formula_;
    if (shared_ && has_address_ && shared_index_) {
      std::string text(trim_unicode_whitespace(formula_));
      // A dependent is completed in place after the sheet; only kept cells have a place.
      if (!text.empty() || !skipping_) {
        sheet_.shared_formula_cells.push_back(SharedFormulaCell{
            *shared_index_, cell_.column, cell_.row, std::move(text),
            static_cast<std::uint32_t>(sheet_.rows.size() - 1),
            static_cast<std::uint32_t>(sheet_.rows.back().cells.size())});
      }
    }
    shared_ = false;
  }

  void finish_cell() {
    in_cell_ = false;
    collecting_ = Collect::none;
    if (skipping_) {
      skipping_ = false;
      return;
    }
    if (type_ == "s") {
      const auto index = parse_u32(value_);
      if (index) {
        cell_.kind = XlsxCellKind::shared_string;
        cell_.shared_index = *index;
      } else if (!value_.empty()) {
        fail_cell("shared string index");
      }
    } else if (type_ == "inlineStr") {
      cell_.kind = XlsxCellKind::inline_string;
      cell_.text = std::move(inline_text_);
    } else if (type_ == "str") {
      cell_.kind = XlsxCellKind::inline_string;
      cell_.text = std::move(value_);
    } else if (type_ == "b") {
      if (value_ == "1" || value_ == "true") {
        cell_.kind = XlsxCellKind::boolean;
        cell_.boolean = true;
      } else if (value_ == "0" || value_ == "false") {
        cell_.kind = XlsxCellKind::boolean;
      } else if (!value_.empty()) {
        fail_cell("boolean");
      }
    } else if (type_ == "e") {
      cell_.kind = XlsxCellKind::error;
      cell_.text = std::move(value_);
    } else if (type_ == "d") {
      if (auto date = parse_iso_date_time(value_)) {
        cell_.kind = XlsxCellKind::date;
        cell_.date = *date;
      } else if (!value_.empty()) {
        cell_.kind = XlsxCellKind::inline_string;
        cell_.text = std::move(value_);
      }
    } else {
      std::string_view text = trim_unicode_whitespace(value_);
      if (!text.empty()) {
        if (text.front() == '+') text.remove_prefix(1);
        double number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) {
          fail_cell("number");
        } else {
          cell_.kind = XlsxCellKind::number;
          cell_.number = number;
        }
      }
    }
    sheet_.rows.back().cells.push_back(std::move(cell_));
  }

  void fail_cell(std::string_view what) {
    if (failure_.empty())
      failure_ = "cell " + cell_reference_text({cell_.column, cell_.row}) + " holds an invalid " + std::string(what);
  }

  XlsxWorksheet& sheet_;
  ModelBudget& budget_;
  const std::unordered_set<std::uint64_t>* keep_ = nullptr;
  bool skipping_ = false;
  XlsxCell cell_;
  std::string type_;
  std::string value_;
  std::string inline_text_;
  std::string formula_;
  std::string failure_;
  Collect collecting_ = Collect::none;
  bool in_cell_ = false;
  bool in_inline_ = false;
  bool has_address_ = false;
  bool shared_ = false;
  int phonetic_depth_ = 0;
  std::optional<std::uint32_t> shared_index_;
  std::uint32_t row_index_ = 0;
  std::uint32_t next_row_index_ = 0;
  std::uint32_t next_column_ = 0;
};

Status parse_part(XlsxPackage& package, std::string_view part, XmlHandler& handler) {
  XmlStream stream(handler);
  Status parsed;
  MIREL_TRY(package.read_part(part, [&](std::string_view chunk) {
    parsed = stream.feed(chunk, false);
    return parsed.ok();
  }));
  if (parsed.ok()) parsed = stream.feed({}, true);
  if (!parsed.ok()) return fail(std::string(part) + ": " + parsed.error().message);
  return {};
}

std::string relationship_kind(const std::string& type) {
  const std::size_t slash = type.rfind('/');
  return slash == std::string::npos ? type : type.substr(slash + 1);
}

// With a selection only its worksheets and cells are read (see load_xlsx_workbook_cells).
Result<XlsxWorkbook> parse_workbook(XlsxPackage& package, std::uint64_t max_model_items,
                                    const XlsxCellSelection* selection = nullptr) {
  XlsxWorkbook workbook;
  ModelBudget budget{0, max_model_items, false};
  WorkbookPartHandler workbook_handler(workbook);
  MIREL_TRY(parse_part(package, kWorkbookPart, workbook_handler));
  RelationshipsHandler relationships;
  MIREL_TRY(parse_part(package, kWorkbookRelationshipsPart, relationships));

  std::optional<std::string> shared_strings_part;
  std::optional<std::string> styles_part;
  for (const auto& [id, relationship] : relationships.relationships) {
    if (relationship.external) continue;
    const std::string kind = relationship_kind(relationship.type);
    if (kind != "sharedStrings" && kind != "styles") continue;
    auto target = resolve_worksheet_target(relationship.target);
    if (!target) return target.failure();
    auto normalized = normalize_xlsx_entry_path(*target);
    if (!normalized) return normalized.failure();
    (kind == "styles" ? styles_part : shared_strings_part) = std::move(*normalized);
  }
  if (shared_strings_part && !selection && package.has_part(*shared_strings_part)) {
    SharedStringsHandler handler(workbook.shared_strings, budget);
    MIREL_TRY(parse_part(package, *shared_strings_part, handler));
    if (budget.exceeded) return fail(budget.failure());
  }
  if (styles_part && !selection && package.has_part(*styles_part)) {
    XlsxStyles styles;
    StylesHandler handler(styles);
    MIREL_TRY(parse_part(package, *styles_part, handler));
    workbook.styles = std::move(styles);
  }

  for (const XlsxSheetEntry& entry : workbook.sheet_entries) {
    const auto relationship = relationships.relationships.find(entry.relationship_id);
    if (relationship == relationships.relationships.end())
      return fail("worksheet " + entry.name + " has no relationship " + entry.relationship_id);
    // Chart and dialog sheets hold no cells.
    if (relationship_kind(relationship->second.type) != "worksheet") continue;
    auto target = resolve_worksheet_target(relationship->second.target);
    if (!target) return target.failure();
    auto part = normalize_xlsx_entry_path(*target);
    if (!part) return part.failure();
    XlsxWorksheet sheet;
    sheet.name = entry.name;
    const std::unordered_set<std::uint64_t>* keep = nullptr;
    if (selection) {
      const auto selected = selection->find(workbook.worksheets.size());
      if (selected == selection->end()) {
        workbook.worksheets.push_back(std::move(sheet));
        continue;
      }
      keep = &selected->second;
    }
    WorksheetHandler handler(sheet, budget, keep);
    MIREL_TRY(parse_part(package, *part, handler));
    if (budget.exceeded) return fail(budget.failure());
    if (!handler.failure().empty()) return fail(*part + ": " + handler.failure());
    workbook.worksheets.push_back(std::move(sheet));
  }
  return workbook;
}

}  // namespace

Result<std::unordered_map<std::string, std::string>> read_workbook_relationship_targets(XlsxPackage& package) {
  RelationshipsHandler handler;
  MIREL_TRY(parse_part(package, kWorkbookRelationshipsPart, handler));
  std::unordered_map<std::string, std::string> targets;
  for (auto& [id, relationship] : handler.relationships) targets.emplace(id, std::move(relationship.target));
  return targets;
}

Result<std::string> resolve_worksheet_target(std::string_view target) {
  std::vector<std::string> segments;
  if (target.empty() || (target.front() != '/' && target.front() != '\\')) segments.emplace_back("xl");
  for (std::string& segment : package_path_components(target)) {
    if (segment != "..") {
      segments.push_back(std::move(segment));
    } else if (segments.empty()) {
      return fail("XLSX worksheet relationship escapes the archive root");
    } else {
      segments.pop_back();
    }
  }
  if (segments.empty()) return fail("XLSX worksheet relationship target is empty");
  std::string path;
  for (const std::string& segment : segments) {
    if (!path.empty()) path.push_back('/');
    path += segment;
  }
  return path;
}

namespace {

Result<XlsxWorkbook> load_package(XlsxPackage& package, std::uint64_t max_model_items,
                                  const XlsxCellSelection* selection) {
  // Our reader throws nothing of its own; an allocation failure on a hostile file must still
  // end as an error text, not end the process.
  Result<XlsxWorkbook> workbook = fail("parser panicked");
  try {
    workbook = parse_workbook(package, max_model_items, selection);
  } catch (...) {
    return fail("Unable to parse XLSX workbook: parser panicked");
  }
  if (!workbook) {
    if (workbook.error().code == kArchiveLimitCode) return workbook.failure();
    return fail("Unable to parse XLSX workbook: " + workbook.error().message);
  }
  expand_shared_formulas(*workbook);
  return workbook;
}

Result<XlsxWorkbook> load_from_bytes(std::string_view bytes, std::uint64_t max_model_items,
                                     const XlsxCellSelection* selection) {
  MIREL_TRY(validate_xlsx_archive(bytes));
  auto package = XlsxPackage::open(bytes);
  if (!package) return fail("Unable to parse XLSX workbook: " + package.error().message);
  return load_package(*package, max_model_items, selection);
}

}  // namespace

Result<XlsxWorkbook> load_xlsx_workbook_bytes(std::string_view bytes, std::uint64_t max_model_items) {
  return load_from_bytes(bytes, max_model_items, nullptr);
}

Result<XlsxWorkbook> load_xlsx_workbook(const std::filesystem::path& path) {
  auto bytes = agent_config::read_file_bytes(path);
  if (!bytes) return fail("Unable to read XLSX file: " + bytes.error().message);
  return load_xlsx_workbook_bytes(*bytes);
}

Result<XlsxWorkbook> load_xlsx_workbook_cells(const std::filesystem::path& path, const XlsxCellSelection& selection) {
  // The parts are read from the file as they are needed: the large untouched media of a workbook
  // are never read.
  std::string leading(4, '\0');
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("Unable to read XLSX file: " + platform::system_error_text(errno));
    in.read(leading.data(), static_cast<std::streamsize>(leading.size()));
    leading.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (!has_zip_signature(leading)) return fail("XLSX file signature is not a ZIP container");
  auto archive = open_zip_file(path);
  if (!archive) return fail("XLSX archive is invalid: " + archive.error().message);
  MIREL_TRY(validate_xlsx_archive(leading, archive->get()));
  auto package = XlsxPackage::open(std::move(*archive));
  if (!package) return fail("Unable to parse XLSX workbook: " + package.error().message);
  return load_package(*package, kMaxWorkbookModelItems, &selection);
}

Status require_xlsx_extension(const std::filesystem::path& path, std::string_view tool_name) {
  const std::string extension = path.extension().string();
  if (extension.size() == 5 && equals_ignore_ascii_case(extension.substr(1), "xlsx")) return {};
  return fail(std::string(tool_name) + " target is not an XLSX file");
}

}  // namespace mirel::xlsx
