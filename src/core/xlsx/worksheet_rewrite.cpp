#include "core/xlsx/worksheet_rewrite.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "core/xlsx/shared_formulas.h"
#include "core/xlsx/worksheet_element_writers.h"
#include "core/xlsx/xml_start_tag.h"
#include "core/xlsx/xml_stream.h"

namespace mirel::xlsx {
namespace {

// The elements that follow mergeCells in a worksheet; a new mergeCells goes before the first.
constexpr std::array<std::string_view, 23> kMergeInsertionNames = {
    "phoneticPr",  "conditionalFormatting", "dataValidations", "hyperlinks",      "printOptions",
    "pageMargins", "pageSetup",             "headerFooter",    "rowBreaks",       "colBreaks",
    "customProperties", "cellWatches",      "ignoredErrors",   "smartTags",       "drawing",
    "legacyDrawing", "legacyDrawingHF",     "picture",         "oleObjects",      "controls",
    "webPublishItems", "tableParts",        "extLst"};

bool is_merge_insertion_name(std::string_view name) {
  for (std::string_view candidate : kMergeInsertionNames)
    if (candidate == name) return true;
  return false;
}

// An optional "+", then decimal digits, at least 1, within 32 bits.
std::optional<std::uint32_t> usable_row_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number == 0) return std::nullopt;
  return number - 1;
}

// Letters (either case) then a row number of at least 1, nothing else.
std::optional<CellPosition> usable_cell_address(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::size_t letters = 0;
  while (letters < text->size() && (((*text)[letters] | 0x20) >= 'a' && ((*text)[letters] | 0x20) <= 'z')) ++letters;
  if (letters == 0) return std::nullopt;
  const auto column = column_number_from_letters(std::string_view(*text).substr(0, letters));
  const std::string_view digits = std::string_view(*text).substr(letters);
  std::uint32_t row = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  if (!column || digits.empty() || digits.front() == '-' || digits.front() == '+' || error != std::errc() ||
      end != digits.data() + digits.size() || row == 0)
    return std::nullopt;
  return CellPosition{*column - 1, row - 1};
}

// An `f` tag of a shared formula: its block index, and whether it is the block's master (it
// carries the block's `ref`). No index for any other formula.
struct SharedFormulaTag {
  std::optional<std::string> index;
  bool master = false;
};

Result<SharedFormulaTag> read_shared_formula_tag(std::string_view tag) {
  auto type = read_xlsx_xml_attribute(tag, "t");
  MIREL_TRY(type);
  auto index = read_xlsx_xml_attribute(tag, "si");
  MIREL_TRY(index);
  auto ref = read_xlsx_xml_attribute(tag, "ref");
  MIREL_TRY(ref);
  if (*type != "shared" || !*index) return SharedFormulaTag{};
  return SharedFormulaTag{std::move(*index), ref->has_value()};
}

std::string_view without_self_close(std::string_view tag) {
  std::size_t end = tag.size() - 2;  // "/>"
  return tag.substr(0, end);
}

class WorksheetRewriter : public XmlHandler {
 public:
  WorksheetRewriter(std::string_view xml, const WorksheetEditPlan& plan)
      : xml_(xml), plan_(plan), pending_(pending_rows_of(plan.cells)) {
    out_.reserve(xml.size() + 64 * plan.cells.size());
  }

  void attach(const XmlStream& stream) { stream_ = &stream; }

  void start_element(std::string_view name, const char**) override {
    if (!failure_.empty()) return;
    const std::size_t begin = stream_->current_event_offset();
    const std::string_view tag = xml_.substr(begin, stream_->current_event_length());
    const bool self_closing = tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>";
    if (self_closing) skip_next_end_ = true;
    if (skip_depth_ > 0) {
      if (!self_closing) ++skip_depth_;
      if (skip_depth_ == 2 && !self_closing && name == "f" && replaced_cell_) record(begin_master_capture(tag));
      return;
    }
    const std::size_t end = begin + tag.size();
    if (depth_ == 0) {
      const std::string_view qualified = xml_start_tag_name(tag);
      prefix_ = std::string(qualified.substr(0, qualified.size() - xml_local_name(qualified).size()));
    }
    ++depth_;
    if (self_closing) --depth_;
    record(handle_start(name, tag, begin, end, self_closing));
    if (skip_depth_ > 0) --depth_;  // its closing tag is dropped with the skipped content
  }

  void end_element(std::string_view name) override {
    if (!failure_.empty()) return;
    if (skip_next_end_) {
      skip_next_end_ = false;
      return;
    }
    const std::size_t begin = stream_->current_event_offset();
    const std::size_t end = begin + stream_->current_event_length();
    if (skip_depth_ > 0) {
      if (capturing_ && skip_depth_ == 2) finish_master_capture();
      if (--skip_depth_ == 0) {
        copied_until_ = end;
        replaced_cell_.reset();
      }
      return;
    }
    --depth_;
    record(handle_end(name, begin));
  }

  void text(std::string_view text) override {
    if (capturing_) capture_text_.append(text);
  }

  Result<std::string> finish(Status parsed) {
    if (!failure_.empty()) return fail(failure_);
    if (!parsed.ok())
      return fail((skip_depth_ > 0 ? "Unable to parse XLSX cell XML: " : "Unable to parse XLSX worksheet XML: ") +
                  parsed.error().message);
    if (skip_depth_ > 0) return fail("XLSX cell XML ended unexpectedly");
    if (!pending_.empty()) return fail("XLSX worksheet XML does not contain a writable sheetData element");
    if (plan_.merges && !merges_written_) return fail("XLSX worksheet XML does not contain a merge insertion point");
    copy_until(xml_.size());
    return std::move(out_);
  }

 private:
  void record(Status status) {
    if (!status.ok() && failure_.empty()) failure_ = status.error().message;
  }

  // Copies the untouched input up to `position`.
  void copy_until(std::size_t position) {
    if (position > copied_until_) out_.append(xml_.substr(copied_until_, position - copied_until_));
    copied_until_ = std::max(copied_until_, position);
  }

  PendingRow* current_pending_row() {
    if (!current_row_) return nullptr;
    const auto found = pending_.find(*current_row_);
    return found == pending_.end() ? nullptr : &found->second;
  }

  void write_merges() {
    write_merge_cells(out_, prefix_, *plan_.merges);
    merges_written_ = true;
  }

  Status handle_start(std::string_view name, std::string_view tag, std::size_t begin, std::size_t end,
                      bool self_closing) {
    if (name == "sheetData" && !in_sheet_data_) {
      if (!self_closing) {
        in_sheet_data_ = true;
        return {};
      }
      if (pending_.empty()) return {};  // nothing to add: the tag keeps its bytes
      copy_until(begin);
      out_.append(without_self_close(tag));
      out_.push_back('>');
      MIREL_TRY(write_pending_rows(out_, prefix_, pending_, std::nullopt));
      out_ += "</";
      out_.append(xml_start_tag_name(tag));
      out_.push_back('>');
      copied_until_ = end;
      return {};
    }
    if (in_sheet_data_ && name == "row") return start_row(tag, begin, end, self_closing);
    if (in_sheet_data_ && name == "c") return start_cell(tag, begin, end, self_closing);
    if (in_sheet_data_ && name == "f" && current_cell_ && !orphaned_masters_.empty())
      return start_formula(tag, begin, end, self_closing);
    if (name == "dimension") {
      auto updated = update_worksheet_dimension(tag, self_closing, plan_.cells, plan_.merges);
      MIREL_TRY(updated);
      copy_until(begin);
      out_ += *updated;
      copied_until_ = end;
      return {};
    }
    // Merged ranges belong to the worksheet element itself: names deeper down (an extLst of a
    // cell, say) are not insertion points.
    const bool worksheet_child = depth_ == (self_closing ? 1 : 2);
    if (plan_.merges && worksheet_child) {
      if (name == "mergeCells") {
        copy_until(begin);
        write_merges();
        copied_until_ = end;
        if (!self_closing) skip_depth_ = 1;
        return {};
      }
      if (!merges_written_ && is_merge_insertion_name(name)) {
        copy_until(begin);
        write_merges();
      }
    }
    return {};
  }

  Status start_row(std::string_view tag, std::size_t begin, std::size_t end, bool self_closing) {
    auto r = read_xlsx_xml_attribute(tag, "r");
    MIREL_TRY(r);
    const auto number = usable_row_number(*r);
    current_row_.reset();
    if (!number) return {};
    copy_until(begin);
    MIREL_TRY(write_pending_rows(out_, prefix_, pending_, *number));
    if (!self_closing) {
      current_row_ = *number;
      return {};
    }
    const auto row = pending_.find(*number);
    if (row == pending_.end()) return {};
    out_.append(without_self_close(tag));
    out_.push_back('>');
    MIREL_TRY(write_row_cells(out_, prefix_, row->second));
    pending_.erase(row);
    out_ += "</";
    out_.append(xml_start_tag_name(tag));
    out_.push_back('>');
    copied_until_ = end;
    return {};
  }

  Status start_cell(std::string_view tag, std::size_t begin, std::size_t end, bool self_closing) {
    auto r = read_xlsx_xml_attribute(tag, "r");
    MIREL_TRY(r);
    const auto address = usable_cell_address(*r);
    current_cell_ = address;
    if (!address) return {};
    copy_until(begin);
    MIREL_TRY(write_pending_cells_before_column(out_, prefix_, current_pending_row(), address->column));
    const auto row = pending_.find(address->row);
    if (row == pending_.end()) return {};
    const auto cell = row->second.find(address->column);
    if (cell == row->second.end()) return {};
    MIREL_TRY(write_edited_cell(out_, prefix_, tag, cell->second));
    row->second.erase(cell);
    if (row->second.empty()) pending_.erase(row);
    copied_until_ = end;
    if (!self_closing) {
      skip_depth_ = 1;
      replaced_cell_ = *address;
    }
    return {};
  }

  // The master of a shared formula is among the content a replaced cell drops: keep its text so
  // that the rest of its block can still be given its formula.
  Status begin_master_capture(std::string_view tag) {
    auto shared = read_shared_formula_tag(tag);
    MIREL_TRY(shared);
    if (!shared->index || !shared->master) return {};
    capturing_ = true;
    capture_index_ = *shared->index;
    capture_text_.clear();
    return {};
  }

  void finish_master_capture() {
    capturing_ = false;
    orphaned_masters_[capture_index_] = {std::move(capture_text_), *replaced_cell_};
  }

  // A dependent of a master that was replaced would point at nothing (spreadsheet programs then
  // drop or "repair" the formula): it gets the master's formula moved to its own place.
  Status start_formula(std::string_view tag, std::size_t begin, std::size_t end, bool self_closing) {
    auto shared = read_shared_formula_tag(tag);
    MIREL_TRY(shared);
    if (!shared->index || shared->master) return {};
    const auto master = orphaned_masters_.find(*shared->index);
    if (master == orphaned_masters_.end()) return {};
    const CellPosition& from = master->second.second;
    const auto moved = shift_formula_references(
        master->second.first, static_cast<std::int64_t>(current_cell_->row) - static_cast<std::int64_t>(from.row),
        static_cast<std::int64_t>(current_cell_->column) - static_cast<std::int64_t>(from.column));
    copy_until(begin);
    if (moved) {
      const std::string name(xml_start_tag_name(tag));
      out_ += "<" + name + ">";
      append_xml_escaped(out_, *moved);
      out_ += "</" + name + ">";
    }
    copied_until_ = end;
    if (!self_closing) skip_depth_ = 1;
    return {};
  }

  Status handle_end(std::string_view name, std::size_t begin) {
    if (name == "c") current_cell_.reset();
    if (name == "sheetData" && in_sheet_data_) {
      copy_until(begin);
      MIREL_TRY(write_pending_rows(out_, prefix_, pending_, std::nullopt));
      in_sheet_data_ = false;
      return {};
    }
    if (in_sheet_data_ && name == "row") {
      if (PendingRow* row = current_pending_row()) {
        copy_until(begin);
        MIREL_TRY(write_row_cells(out_, prefix_, *row));
        pending_.erase(*current_row_);
      }
      current_row_.reset();
      return {};
    }
    if (depth_ == 0 && plan_.merges && !merges_written_) {
      copy_until(begin);
      write_merges();
    }
    return {};
  }

  std::string_view xml_;
  const WorksheetEditPlan& plan_;
  PendingRows pending_;
  const XmlStream* stream_ = nullptr;
  std::string out_;
  std::string prefix_;  // of the root element, given to every element made here
  std::size_t copied_until_ = 0;
  std::string failure_;
  int depth_ = 0;  // open elements, the root counted
  int skip_depth_ = 0;
  bool skip_next_end_ = false;
  bool in_sheet_data_ = false;
  bool merges_written_ = false;
  std::optional<std::uint32_t> current_row_;
  std::optional<CellPosition> current_cell_;   // the copied cell whose content is being read
  std::optional<CellPosition> replaced_cell_;  // the cell whose old content is being dropped
  bool capturing_ = false;
  std::string capture_index_;
  std::string capture_text_;
  std::map<std::string, std::pair<std::string, CellPosition>> orphaned_masters_;  // by `si`
};

}  // namespace

Result<std::string> rewrite_worksheet_xml(std::string_view xml, const WorksheetEditPlan& plan) {
  WorksheetRewriter rewriter(xml, plan);
  XmlStream stream(rewriter);
  rewriter.attach(stream);
  const Status parsed = stream.feed(xml, true);
  return rewriter.finish(parsed);
}

}  // namespace mirel::xlsx
