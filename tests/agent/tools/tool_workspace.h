#pragma once
// A real temporary workspace (and a folder beside it) for the tool tests.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/tools/tool_context.h"
#include "support/temp_dir.h"

namespace mirel::testing {

class ToolWorkspace {
 public:
  ToolWorkspace() {
    char* canonical = ::realpath(temp_.path().c_str(), nullptr);
    base_ = canonical ? canonical : temp_.path();
    std::free(canonical);
    std::filesystem::create_directories(root());
    std::filesystem::create_directories(outside());
    context.workspace_root = root();
  }

  std::filesystem::path root() const { return base_ / "ws"; }
  std::filesystem::path outside() const { return base_ / "outside"; }

  // Writes bytes at a path relative to the workspace (or absolute), creating folders.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
    std::filesystem::path path = relative.is_absolute() ? relative : root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  agent::tools::WorkspaceToolContext context;

 private:
  TempDir temp_;
  std::filesystem::path base_;
};

inline bool running_as_root() { return ::geteuid() == 0; }

}  // namespace mirel::testing
