#pragma once
// The workbooks and crafted archives of tests/fixtures/xlsx/make_fixtures.py, made once per
// test process in a private folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace mirel::testing {

// Debian's python3, whose python3-openpyxl the fixtures need (not a python of the user's PATH).
inline ProgramOutcome run_python(const std::string& script, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), script);
  return run_program("/usr/bin/python3", arguments);
}

inline std::string xlsx_script(const std::string& name) { return std::string(MIREL_TEST_FIXTURES) + "/xlsx/" + name; }

// What openpyxl finds in a workbook (inspect_workbook.py): per sheet its merges, widths and cells.
inline ProgramOutcome inspect_workbook_with_openpyxl(const std::filesystem::path& file) {
  return run_python(xlsx_script("inspect_workbook.py"), {file.string()});
}

inline const std::filesystem::path& xlsx_fixture_dir() {
  static const std::unique_ptr<TempDir> dir = [] {
    auto made = std::make_unique<TempDir>();
    const ProgramOutcome run = run_python(xlsx_script("make_fixtures.py"), {made->path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return made;
  }();
  return dir->path();
}

inline std::filesystem::path xlsx_fixture(const std::string& name) { return xlsx_fixture_dir() / name; }

// The workbooks of make_edit_fixtures.py (report, prefixed, empty, nosheetdata).
inline std::filesystem::path xlsx_edit_fixture(const std::string& name) {
  static const std::unique_ptr<TempDir> dir = [] {
    auto made = std::make_unique<TempDir>();
    const ProgramOutcome run = run_python(xlsx_script("make_edit_fixtures.py"), {made->path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return made;
  }();
  return dir->path() / name;
}

// The inflated bytes of one package entry, as `unzip -p` prints them.
inline std::string unzip_entry(const std::filesystem::path& file, const std::string& entry) {
  return run_program("unzip", {"-p", file.string(), entry}).out;
}

}  // namespace mirel::testing
