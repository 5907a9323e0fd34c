#include "commands/text_file_save/text_file_save_commands.h"

#include "commands/dispatch/glue.h"
#include "commands/text_file_save/text_file_save.h"

namespace mirel::commands {
namespace {

namespace fs = std::filesystem;

ExpectedDiskState expected_disk_state(const ExpectedFileState& state) {
  if (const auto* present = std::get_if<ExpectedFilePresent>(&state)) return {present->version};
  return {std::nullopt};
}

}  // namespace

Result<SaveFileResult> save_file(const SaveFileRequest& request) {
  fs::path path(request.path);
  std::error_code ec;
  fs::path parent = path.parent_path();
  if (!parent.empty() && !fs::is_directory(parent, ec)) return fail("Parent directory does not exist");
  SavedFileMetadata metadata;
  if (request.expected_file) {
    MIREL_TRY_ASSIGN(metadata, save_text_file_with_encoding(path, request.contents, request.encoding,
                                                            expected_disk_state(*request.expected_file)));
  } else {
    MIREL_TRY_ASSIGN(metadata, save_text_file_unguarded(path, request.contents, request.encoding));
  }
  return SaveFileResult{request.path, metadata.size, metadata.modified_ms};
}

Status register_text_file_save_commands(CommandRegistry& registry) {
  return registry.add_sync("save_file", make_glue(&save_file, record<SaveFileRequest>("request")),
                           Placement::blocking_pool);
}

}  // namespace mirel::commands
