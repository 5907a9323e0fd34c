#include "core/xlsx/xlsx_package_rewrite.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "base/ascii.h"
#include "core/xlsx/worksheet_rewrite.h"
#include "core/xlsx/xlsx_archive.h"

namespace mirel::xlsx {
namespace {

constexpr char kNoSuchEntry[] = "No such file";

std::string archive_error(zip_t* archive) { return zip_strerror(archive); }

// The inflated bytes of one entry, never more than the per-entry limit whatever it declares.
Result<std::string> read_entry(zip_t* archive, zip_uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return fail(archive_error(archive));
  std::string bytes;
  char buffer[64 * 1024];
  Status status;
  while (true) {
    const zip_int64_t read = zip_fread(file, buffer, sizeof buffer);
    if (read < 0) {
      status = fail(std::string(zip_file_strerror(file)));
      break;
    }
    if (read == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(read));
    if (bytes.size() > kMaxEntryBytes) {
      status = fail("XLSX archive entry exceeds the 32 MiB limit");
      break;
    }
  }
  zip_fclose(file);
  if (!status.ok()) return status.failure();
  return bytes;
}

// The new entry takes the source entry's compression method, time and attributes; a method equal
// to the raw data's makes libzip copy compressed bytes as they are. `level` 0 is libzip's default.
Status copy_entry_metadata(zip_t* source, zip_uint64_t source_index, const zip_stat_t& stat, zip_t* output,
                           zip_uint64_t output_index, zip_uint32_t level = 0) {
  if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
      zip_set_file_compression(output, output_index, static_cast<zip_int32_t>(stat.comp_method), level) != 0)
    return fail(archive_error(output));
  if ((stat.valid & ZIP_STAT_MTIME) && zip_file_set_mtime(output, output_index, stat.mtime, 0) != 0)
    return fail(archive_error(output));
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(source, source_index, 0, &system, &attributes) == 0 &&
      zip_file_set_external_attributes(output, output_index, 0, system, attributes) != 0)
    return fail(archive_error(output));
  return {};
}

Status add_rewritten_entry(zip_t* source, zip_uint64_t index, const zip_stat_t& stat, const WorksheetEditPlan& plan,
                           zip_t* output) {
  auto xml = read_entry(source, index);
  if (!xml) return fail("Unable to read XLSX worksheet XML: " + xml.error().message);
  auto rewritten = rewrite_worksheet_xml(*xml, plan);
  MIREL_TRY(rewritten);
  // libzip frees the copy after the archive is written.
  void* data = std::malloc(std::max<std::size_t>(rewritten->size(), 1));
  if (!data) return fail("Unable to write edited XLSX worksheet XML: out of memory");
  std::memcpy(data, rewritten->data(), rewritten->size());
  zip_source_t* bytes = zip_source_buffer(output, data, rewritten->size(), 1);
  if (!bytes) {
    std::free(data);
    return fail("Unable to write edited XLSX worksheet XML: " + archive_error(output));
  }
  const zip_int64_t added = zip_file_add(output, stat.name, bytes, ZIP_FL_ENC_GUESS);
  if (added < 0) {
    zip_source_free(bytes);
    return fail("Unable to start edited XLSX archive entry: " + archive_error(output));
  }
  // The fastest deflate level: a rewritten worksheet of megabytes otherwise costs more to compress
  // than all the rest of the edit, for a few percent of size.
  const zip_uint32_t level = stat.comp_method == ZIP_CM_DEFLATE ? 1 : 0;
  const Status metadata = copy_entry_metadata(source, index, stat, output, static_cast<zip_uint64_t>(added), level);
  if (!metadata.ok()) return fail("Unable to start edited XLSX archive entry: " + metadata.error().message);
  return {};
}

Status add_raw_entry(zip_t* source, zip_uint64_t index, const zip_stat_t& stat, zip_t* output) {
  zip_source_t* raw = zip_source_zip(output, source, index, ZIP_FL_COMPRESSED, 0, -1);
  if (!raw) return fail("Unable to preserve XLSX archive entry: " + archive_error(output));
  const zip_int64_t added = zip_file_add(output, stat.name, raw, ZIP_FL_ENC_GUESS);
  if (added < 0) {
    zip_source_free(raw);
    return fail("Unable to preserve XLSX archive entry: " + archive_error(output));
  }
  const Status metadata = copy_entry_metadata(source, index, stat, output, static_cast<zip_uint64_t>(added));
  if (!metadata.ok()) return fail("Unable to preserve XLSX archive entry: " + metadata.error().message);
  return {};
}

bool cell_matches(const XlsxCell& cell, const XlsxEditValue& edit) {
  return std::visit(
      [&cell](const auto& value) -> bool {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, XlsxEditValue::Empty>) {
          return cell.kind == XlsxCellKind::empty && !cell.formula;
        } else if constexpr (std::is_same_v<T, XlsxEditValue::Text>) {
          return cell.kind == XlsxCellKind::inline_string && cell.text == value.text;
        } else if constexpr (std::is_same_v<T, double>) {
          if (cell.kind != XlsxCellKind::number) return false;
          const double tolerance = std::max({1.0, std::fabs(value), std::fabs(cell.number)}) * 0x1p-52;
          return std::fabs(value - cell.number) <= tolerance;  // false for NaN
        } else if constexpr (std::is_same_v<T, bool>) {
          return cell.kind == XlsxCellKind::boolean && cell.boolean == value;
        } else {
          return cell.formula && *cell.formula == value.text;
        }
      },
      edit.value);
}

std::vector<std::string> sorted_range_texts(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

Result<WorksheetReplacements> plan_worksheet_replacements(std::string_view source,
                                                          const std::vector<XlsxSheetEntry>& sheet_entries,
                                                          const std::vector<WorksheetEditPlan>& plans) {
  auto package = XlsxPackage::open(source);
  if (!package) return fail("Unable to open source XLSX archive: " + package.error().message);
  if (!package->has_part("xl/_rels/workbook.xml.rels"))
    return fail(std::string("XLSX workbook relationships are missing: ") + kNoSuchEntry);
  auto targets = read_workbook_relationship_targets(*package);
  if (!targets) return fail("Unable to parse XLSX workbook relationships: " + targets.error().message);
  WorksheetReplacements replacements;
  for (const WorksheetEditPlan& plan : plans) {
    const auto entry = std::find_if(sheet_entries.begin(), sheet_entries.end(), [&](const XlsxSheetEntry& candidate) {
      return equals_ignore_ascii_case(candidate.name, plan.sheet_name);
    });
    if (entry == sheet_entries.end())
      return fail("Unable to resolve workbook metadata for worksheet " + plan.sheet_name);
    std::string member;
    const auto target = targets->find(entry->relationship_id);
    if (target != targets->end() && !target->second.empty()) {
      auto resolved = resolve_worksheet_target(target->second);
      MIREL_TRY(resolved);
      member = std::move(*resolved);
    } else {
      member = "xl/worksheets/sheet" + std::to_string(static_cast<std::uint64_t>(plan.sheet_index) + 1) + ".xml";
    }
    auto normalized = normalize_xlsx_entry_path(member);
    MIREL_TRY(normalized);
    if (!package->has_part(*normalized))
      return fail("Unable to locate worksheet part for " + plan.sheet_name + ": " + kNoSuchEntry);
    if (!replacements.emplace(std::move(*normalized), plan).second)
      return fail("Multiple worksheet edits resolved to the same XLSX part: " + member);
  }
  return replacements;
}

Status rewrite_xlsx_package(std::string_view source, const WorksheetReplacements& replacements,
                            const std::filesystem::path& output, const std::function<bool()>& cancelled) {
  auto input = open_zip_buffer(source);
  if (!input) return fail("Unable to open source XLSX archive: " + input.error().message);
  int error_code = 0;
  zip_t* opened = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (!opened) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("Unable to start edited XLSX archive entry: " + text);
  }
  ZipArchive writer(opened);  // discarded unless closed below
  const zip_int64_t count = zip_get_num_entries(input->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (cancelled && cancelled()) return fail("AI generation cancelled");
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(input->get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return fail("Unable to read source XLSX archive entry: " + archive_error(input->get()));
    auto normalized = normalize_xlsx_entry_path(stat.name);
    MIREL_TRY(normalized);
    const auto replacement = replacements.find(*normalized);
    if (replacement != replacements.end()) {
      MIREL_TRY(add_rewritten_entry(input->get(), index, stat, replacement->second, writer.get()));
    } else {
      MIREL_TRY(add_raw_entry(input->get(), index, stat, writer.get()));
    }
  }
  if (zip_close(writer.get()) != 0) return fail("Unable to finish edited XLSX archive: " + archive_error(writer.get()));
  (void)writer.release();
  return {};
}

Result<json::Value> verify_edited_workbook(const std::filesystem::path& output,
                                           const std::vector<XlsxWorksheet>& source_worksheets,
                                           const std::vector<WorksheetEditPlan>& plans) {
  // Untouched parts were copied byte for byte from a source that loaded; what needs proving is
  // that the worksheet list survived and the edited cells and merges read back.
  XlsxCellSelection selection;
  for (const WorksheetEditPlan& plan : plans) {
    auto& cells = selection[plan.sheet_index];
    for (const auto& [key, planned] : plan.cells) cells.insert((static_cast<std::uint64_t>(key.first) << 32) | key.second);
  }
  auto workbook = load_xlsx_workbook_cells(output, selection);
  MIREL_TRY(workbook);
  const auto& reopened = workbook->worksheets;
  if (reopened.size() != source_worksheets.size()) return fail("worksheet count changed during XLSX editing");
  for (std::size_t i = 0; i < reopened.size(); ++i)
    if (reopened[i].name != source_worksheets[i].name)
      return fail("worksheet names or ordering changed during XLSX editing");
  for (const WorksheetEditPlan& plan : plans) {
    if (plan.sheet_index >= reopened.size()) return fail("Edited worksheet is missing: " + plan.sheet_name);
    const XlsxWorksheet& sheet = reopened[plan.sheet_index];
    std::unordered_map<std::uint64_t, const XlsxCell*> cells;
    for (const XlsxRow& row : sheet.rows)
      for (const XlsxCell& cell : row.cells)
        if (row.number == static_cast<std::uint64_t>(cell.row) + 1)
          cells.emplace((static_cast<std::uint64_t>(cell.row) << 32) | cell.column, &cell);
    for (const auto& [key, planned] : plan.cells) {
      const std::string where = plan.sheet_name + "!" + cell_reference_text(planned.position);
      const auto found = cells.find((static_cast<std::uint64_t>(key.first) << 32) | key.second);
      if (found == cells.end()) return fail("Edited cell is missing after reopen: " + where);
      if (!cell_matches(*found->second, planned.value)) return fail("Edited cell value did not survive reopen: " + where);
    }
    if (plan.merges) {
      std::vector<std::string> expected;
      for (const CellRange& range : *plan.merges) expected.push_back(format_a1_range(range));
      if (sorted_range_texts(std::move(expected)) != sorted_range_texts(sheet.merged_ranges))
        return fail("Merged cell ranges did not survive reopen: " + plan.sheet_name);
    }
  }
  json::Value verification = json::Value::object();
  verification["reopened"] = true;
  verification["cellEditsVerified"] = true;
  verification["structuralEditsVerified"] = true;
  verification["mergedRangesVerified"] = true;
  verification["unmodifiedPackagePartsPreserved"] = true;
  verification["formulaRecalculated"] = false;
  verification["visualVerification"] = false;
  return verification;
}

}  // namespace mirel::xlsx
