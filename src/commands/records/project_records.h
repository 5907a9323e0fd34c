#pragma once
// Answers of the Python project inspection. Written only; every key always present, lists as []
// when empty. (The models configuration, global rules and user profile answers are declared with
// their files in core/agent_config.)

#include <string>
#include <vector>

#include "core/json/record.h"

namespace mirel::commands {

enum class PythonTargetKind { script, module };
MIREL_ENUM(PythonTargetKind, "PythonTargetKind",
           variant(PythonTargetKind::script, "script"),
           variant(PythonTargetKind::module, "module"));

// Where the interpreter came from: named by the request or configuration, a virtual environment
// inside the workspace, or found on the machine.
enum class PythonInterpreterSource { configured, workspace, system };
MIREL_ENUM(PythonInterpreterSource, "PythonInterpreterSource",
           variant(PythonInterpreterSource::configured, "configured"),
           variant(PythonInterpreterSource::workspace, "workspace"),
           variant(PythonInterpreterSource::system, "system"));

enum class PythonBuildMode { package, compile };
MIREL_ENUM(PythonBuildMode, "PythonBuildMode",
           variant(PythonBuildMode::package, "package"),
           variant(PythonBuildMode::compile, "compile"));

struct PythonProjectTarget {
  std::string name;
  PythonTargetKind kind = PythonTargetKind::script;
  std::string path;
  std::vector<std::string> args;
  std::string cwd;
};
MIREL_RECORD(PythonProjectTarget, "PythonProjectTarget",
             field(&PythonProjectTarget::name, "name", required),
             field(&PythonProjectTarget::kind, "kind", required),
             field(&PythonProjectTarget::path, "path", required),
             field(&PythonProjectTarget::args, "args", required),
             field(&PythonProjectTarget::cwd, "cwd", required));

struct PythonInterpreter {
  std::string program;
  std::vector<std::string> prefix_args;  // placed before every other argument
  std::string version;
  PythonInterpreterSource source = PythonInterpreterSource::system;
};
MIREL_RECORD(PythonInterpreter, "PythonInterpreter",
             field(&PythonInterpreter::program, "program", required),
             field(&PythonInterpreter::prefix_args, "prefixArgs", required),
             field(&PythonInterpreter::version, "version", required),
             field(&PythonInterpreter::source, "source", required));

struct PythonProjectInspection {
  std::string project_file;
  std::string project_root;
  std::vector<std::string> available_projects;
  std::vector<PythonProjectTarget> targets;
  PythonInterpreter interpreter;
  PythonBuildMode build_mode = PythonBuildMode::package;
};
MIREL_RECORD(PythonProjectInspection, "PythonProjectInspection",
             field(&PythonProjectInspection::project_file, "projectFile", required),
             field(&PythonProjectInspection::project_root, "projectRoot", required),
             field(&PythonProjectInspection::available_projects, "availableProjects", required),
             field(&PythonProjectInspection::targets, "targets", required),
             field(&PythonProjectInspection::interpreter, "interpreter", required),
             field(&PythonProjectInspection::build_mode, "buildMode", required));

}  // namespace mirel::commands
