// read_xlsx query mode over a workbook of 500,000 cells (50,000 rows of 10 columns: shared
// strings, numbers, dates and formulas, written once per run with libxlsxwriter) against
// openpyxl's read-only load of the same file, measured in the same run. The query matches no
// cell, so every cell is loaded, rendered and tested, as the tool does at its scan limit.
//
// The counters of the one benchmark: ours_s (our median of the iterations), openpyxl_s (one
// read-only load and walk over every value, timed inside Python so interpreter start-up is not
// counted against it) and speedup (openpyxl_s / ours_s; ours must be above 1).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "agent/tools/spreadsheet.h"
#include "core/json/reader.h"
#include "core/xlsx/xlsx_writer.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using namespace mirel;

constexpr std::uint32_t kRows = 50'000;
constexpr std::uint32_t kColumns = 10;

constexpr char kOpenpyxlWalk[] = R"(
import sys, time
import openpyxl
start = time.perf_counter()
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
needle = "no such text anywhere"
hits = 0
for sheet in book.worksheets:
    for row in sheet.iter_rows(values_only=True):
        for value in row:
            if value is not None and needle in str(value).lower():
                hits += 1
book.close()
print(time.perf_counter() - start)
)";

xlsx::WorkbookBuild generated_workbook() {
  xlsx::WorkbookBuild build;
  xlsx::BuiltSheet sheet;
  sheet.name = "Log";
  xlsx::CellStyleSpec date_style;
  date_style.number_format = xlsx::NumberFormat::date;
  for (std::uint32_t row = 0; row < kRows; ++row) {
    for (std::uint32_t column = 0; column < kColumns; ++column) {
      xlsx::BuiltCell cell;
      cell.row = row;
      cell.column = column;
      switch (column % 5) {
        case 0:
          cell.kind = xlsx::BuiltValueKind::text;
          cell.text = "pin PA" + std::to_string(row % 16) + " channel " + std::to_string(column);
          break;
        case 1:
        case 2:
          cell.kind = xlsx::BuiltValueKind::number;
          cell.number = row * 0.25 + column;
          break;
        case 3:
          cell.kind = xlsx::BuiltValueKind::number;
          cell.number = 45292 + row % 365;
          cell.style = date_style;
          break;
        case 4:
          cell.kind = xlsx::BuiltValueKind::formula;
          cell.text = "B" + std::to_string(row + 1) + "*2";
          break;
      }
      sheet.cells.push_back(std::move(cell));
    }
  }
  build.sheets.push_back(std::move(sheet));
  build.sheet_names.push_back("Log");
  return build;
}

void BM_ReadXlsxQueryVsOpenpyxl(benchmark::State& state) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "log.xlsx";
  if (!xlsx::write_xlsx_workbook(generated_workbook(), file).ok()) {
    state.SkipWithError("unable to write the workbook");
    return;
  }
  agent::tools::WorkspaceToolContext context;
  context.workspace_root = dir.path();
  const json::Value arguments = *json::parse(R"({"path":"log.xlsx","query":"no such text anywhere"})");
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = agent::tools::run_read_xlsx_tool(context, arguments);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!result.ok() || result->result["output"]["scannedCells"] != kRows * kColumns) {
      state.SkipWithError(result.ok() ? "not every cell was scanned" : result.error().message.c_str());
      return;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  const double ours = seconds[seconds.size() / 2];
  const std::filesystem::path script = dir.path() / "walk.py";
  std::FILE* out = std::fopen(script.c_str(), "w");
  std::fputs(kOpenpyxlWalk, out);
  std::fclose(out);
  const auto peer = testing::run_program("/usr/bin/python3", {script.string(), file.string()});
  if (peer.exit_code != 0) {
    state.SkipWithError(("openpyxl failed: " + peer.err).c_str());
    return;
  }
  const double openpyxl = std::stod(peer.out);
  state.counters["ours_s"] = ours;
  state.counters["openpyxl_s"] = openpyxl;
  state.counters["speedup"] = openpyxl / ours;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
}
BENCHMARK(BM_ReadXlsxQueryVsOpenpyxl)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
