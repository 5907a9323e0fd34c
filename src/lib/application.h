#pragma once
// The desktop application: builds the window framework, its plugins and state,
// and runs the event loop on the calling thread (the UI thread).

#include <string>
#include <vector>

namespace mirel::shell {

// Runs the application to its end and returns its exit code.
int run_application(int argc, char** argv);

// The arguments a restart relaunches the program with: the process's own,
// program path first, every later `--safe-mode` removed.
std::vector<std::string> restart_arguments(const std::vector<std::string>& argv);

// Flag with which a WebDriver session starts the program: only then may the
// browser automation drive its main window.
inline constexpr const char* kAutomationFlag = "--mirel-ai-automation";

}  // namespace mirel::shell
