#pragma once
// Runs one of the project's programs as a real process and collects what it prints.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mirel::testing {

struct ProgramOutcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `env` entries ("NAME=value") are set for the program only.
inline ProgramOutcome run_program(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& stdin_text = "", const std::vector<std::string>& env = {}) {
  namespace fs = std::filesystem;
  TempDir temp;
  const fs::path dir = temp.path();
  std::ofstream(dir / "in", std::ios::binary) << stdin_text;
  std::string command;
  for (const auto& entry : env) command += shell_quote(entry) + ' ';
  if (!env.empty()) command = "env " + command;
  command += shell_quote(program);
  for (const auto& arg : args) command += ' ' + shell_quote(arg);
  command += " <" + shell_quote((dir / "in").string()) + " >" + shell_quote((dir / "out").string()) + " 2>" +
             shell_quote((dir / "err").string());
  int status = std::system(command.c_str());
  ProgramOutcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_whole_file(dir / "out"),
                     read_whole_file(dir / "err")};
  return run;
}

}  // namespace mirel::testing
