// edit_xlsx changing one cell of a generated 40 MiB workbook against a plain libzip raw copy of
// the same archive (every entry copied as compressed bytes), measured in the same run.
//
// The workbook: a "Data" worksheet of N rows of 5 cells (numbers and inline strings), a "Log"
// worksheet of N/2 rows of 2 cells, and photos (random bytes, stored) that bring the archive to
// 40 MiB, as a report with pictures would. Run with N = 4,000 (24,000 cells) and N = 40,000
// (240,000 cells). The edit reads the source, checks it and loads every worksheet once (shared
// formulas completed in the same pass), rewrites the Data worksheet in one streaming pass, copies
// the rest raw, flushes, moves the file into place and reopens it to verify: the check reads the
// worksheet list and only the edited worksheet, straight from the file. The edited worksheet is
// thus read three times (load, rewrite, check), the others once; the copy only copies.
//
// Counters: ours_s and copy_s (medians), ratio (ours_s / copy_s; the target is at most 3),
// file_MiB and cells.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "agent/tools/spreadsheet_edit.h"
#include "core/json/reader.h"
#include "support/temp_dir.h"

namespace {

using namespace mirel;
namespace fs = std::filesystem;

constexpr std::size_t kTargetBytes = 40u << 20;

std::string worksheet(std::uint32_t rows, std::uint32_t columns) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  xml += "<dimension ref=\"A1:" + std::string(1, static_cast<char>('A' + columns - 1)) + std::to_string(rows) +
         "\"/><sheetData>";
  for (std::uint32_t row = 1; row <= rows; ++row) {
    xml += "<row r=\"" + std::to_string(row) + "\">";
    for (std::uint32_t column = 0; column < columns; ++column) {
      const std::string ref = std::string(1, static_cast<char>('A' + column)) + std::to_string(row);
      if (column % 2 == 0)
        xml += "<c r=\"" + ref + "\"><v>" + std::to_string(row * 0.25 + column) + "</v></c>";
      else
        xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>pin PA" + std::to_string(row % 16) + "</t></is></c>";
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

bool add(zip_t* archive, const std::string& name, std::string bytes, bool store) {
  void* data = std::malloc(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer(archive, data, bytes.size(), 1);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
  if (index < 0) return false;
  return !store || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0;
}

bool write_workbook(const fs::path& file, std::uint32_t data_rows, std::uint64_t& cells) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  bool ok = add(archive, "[Content_Types].xml",
                R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="bin" ContentType="image/png"/>)"
                R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
                R"(</Types>)",
                false);
  ok = ok && add(archive, "_rels/.rels",
                 R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)",
                 false);
  ok = ok && add(archive, "xl/workbook.xml",
                 R"(<?xml version="1.0"?><workbook xmlns=")" + main + R"(" xmlns:r=")" + rel + R"("><sheets>)"
                 R"(<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Log" sheetId="2" r:id="rId2"/></sheets></workbook>)",
                 false);
  ok = ok && add(archive, "xl/_rels/workbook.xml.rels",
                 R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                 R"(<Relationship Id="rId1" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet1.xml"/>)"
                 R"(<Relationship Id="rId2" Type=")" + rel + R"(/worksheet" Target="worksheets/sheet2.xml"/></Relationships>)",
                 false);
  ok = ok && add(archive, "xl/worksheets/sheet1.xml", worksheet(data_rows, 5), false);
  ok = ok && add(archive, "xl/worksheets/sheet2.xml", worksheet(data_rows / 2, 2), false);
  cells = static_cast<std::uint64_t>(data_rows) * 5 + (data_rows / 2) * 2;
  if (!ok || zip_close(archive) != 0) return false;
  // Photos up to the target size, in pieces below the 32 MiB entry limit.
  std::mt19937_64 random(45);
  std::size_t size = fs::file_size(file);
  archive = zip_open(file.c_str(), 0, &error);
  for (int photo = 1; size < kTargetBytes; ++photo) {
    const std::size_t bytes = std::min<std::size_t>(kTargetBytes - size, 8u << 20);
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
      const std::uint64_t value = random();
      std::memcpy(&data[i], &value, 8);
    }
    ok = ok && add(archive, "xl/media/photo" + std::to_string(photo) + ".bin", std::move(data), true);
    size += bytes;
  }
  return zip_close(archive) == 0 && ok;
}

// The peer: every entry of the source copied as compressed bytes into a new archive, flushed.
bool raw_copy(const fs::path& from, const fs::path& to) {
  int error = 0;
  zip_t* source = zip_open(from.c_str(), ZIP_RDONLY, &error);
  zip_t* target = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!source || !target) return false;
  const zip_int64_t count = zip_get_num_entries(source, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(source, static_cast<zip_uint64_t>(i), 0, &stat);
    zip_source_t* raw = zip_source_zip(target, source, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, 0, -1);
    const zip_int64_t index = zip_file_add(target, stat.name, raw, 0);
    if (index < 0 || zip_set_file_compression(target, static_cast<zip_uint64_t>(index),
                                              static_cast<zip_int32_t>(stat.comp_method), 0) != 0)
      return false;
  }
  const bool closed = zip_close(target) == 0;
  zip_close(source);
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
  ::fsync(fd);
  ::close(fd);
  return closed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_EditOneCellVsRawCopy(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "report.xlsx";
  std::uint64_t cells = 0;
  if (!write_workbook(file, static_cast<std::uint32_t>(state.range(0)), cells)) {
    state.SkipWithError("unable to write the workbook");
    return;
  }
  agent::tools::WorkspaceToolContext context;
  context.workspace_root = dir.path();
  context.agent_mode = true;
  const json::Value arguments = *json::parse(
      R"({"path":"report.xlsx","outputPath":"edited.xlsx","sheets":[{"sheetName":"Data","cells":[{"address":"C2000","value":42}]}]})");
  std::vector<double> ours;
  std::vector<double> copies;
  for (auto _ : state) {
    fs::remove(dir.path() / "edited.xlsx");
    fs::remove(dir.path() / "copy.xlsx");
    auto start = std::chrono::steady_clock::now();
    auto result = agent::tools::run_edit_xlsx_tool(context, arguments);
    ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!result.ok()) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    start = std::chrono::steady_clock::now();
    if (!raw_copy(file, dir.path() / "copy.xlsx")) {
      state.SkipWithError("raw copy failed");
      return;
    }
    copies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["ours_s"] = median(ours);
  state.counters["copy_s"] = median(copies);
  state.counters["ratio"] = median(ours) / median(copies);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
  state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_EditOneCellVsRawCopy)->Arg(4000)->Arg(40000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
