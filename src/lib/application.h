#pragma once
// The desktop application: builds the window framework, its plugins and state,
// and runs the event loop on the calling thread (the UI thread).

namespace mirel::shell {

// Runs the application to its end and returns its exit code.
int run_application(int argc, char** argv);

}  // namespace mirel::shell
