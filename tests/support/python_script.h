#pragma once
// Runs a Python script of tests/fixtures with Debian's python3 (whose packages, such as
// python3-openpyxl, the tests rely on) and captures what it prints.

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace mirel::testing {

struct PythonRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

inline std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline PythonRun run_python_script(const std::string& script, const std::vector<std::string>& arguments) {
  std::string command = "/usr/bin/python3 " + shell_quote(script);
  for (const std::string& argument : arguments) command += " " + shell_quote(argument);
  command += " 2>&1";
  PythonRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace mirel::testing
