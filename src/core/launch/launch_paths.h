#pragma once
// Folders and files named on a command line (the program's own, or a second
// launch's), what a second launch brought until the web UI takes it, and the
// computer's name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::launch {

struct LaunchPaths {
  std::optional<std::string> workspace;  // first existing folder
  std::vector<std::string> files;        // every existing non-folder, in order
};

// `arguments` excludes the program path. Relative paths join `base_dir` when
// one is given (else they resolve against the current folder). Arguments that
// name nothing are ignored.
LaunchPaths resolve_launch_paths(const std::vector<std::string>& arguments,
                                 const std::optional<std::filesystem::path>& base_dir);

// The path resolved to canonical form (unchanged when that fails), as UTF-8 text
// with invalid bytes replaced by U+FFFD.
std::string canonical_path_text(const std::filesystem::path& path);

// The first folder on a command line (`argv`: program path first, never
// considered); relative paths resolve against the current folder.
std::optional<std::string> startup_workspace_path(const std::vector<std::string>& argv);

// What `handle_second_launch` stores; the take operations empty the slots.
// Returns true when something was found (and the UI is to be told).
bool store_second_launch(const std::vector<std::string>& arguments_after_program,
                         std::string_view working_directory);
std::optional<std::string> take_pending_secondary_workspace_path();
std::vector<std::string> take_pending_secondary_file_paths();

// Trims, drops control characters (U+0000-U+001F, U+007F-U+009F), keeps at most
// 256 characters and trims again; nullopt when nothing is left or the text is
// not valid UTF-8.
std::optional<std::string> normalize_device_name(std::string_view raw);

// The host name, else COMPUTERNAME, else HOSTNAME, each normalised.
std::optional<std::string> system_device_name();

}  // namespace mirel::launch
