#pragma once
// The workbooks and crafted archives of tests/fixtures/xlsx/make_fixtures.py, made once per
// test process in a private folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/python_script.h"
#include "support/temp_dir.h"

namespace mirel::testing {

inline const std::filesystem::path& xlsx_fixture_dir() {
  static const std::unique_ptr<TempDir> dir = [] {
    auto made = std::make_unique<TempDir>();
    const PythonRun run =
        run_python_script(std::string(MIREL_TEST_FIXTURES) + "/xlsx/make_fixtures.py", {made->path().string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return made;
  }();
  return dir->path();
}

inline std::filesystem::path xlsx_fixture(const std::string& name) { return xlsx_fixture_dir() / name; }

}  // namespace mirel::testing
