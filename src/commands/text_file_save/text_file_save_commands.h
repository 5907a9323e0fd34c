#pragma once
// `save_file` {request: SaveFileRequest}: the editor's save. With `expected_file` the guarded save
// (the file must still be what the editor read); without it the whole file is replaced. Either
// way the text is written in its encoding ("utf-8" when none) and the answer is the saved file's
// path, size and modification time.

#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "commands/records/file_records.h"

namespace mirel::commands {

Result<SaveFileResult> save_file(const SaveFileRequest& request);

Status register_text_file_save_commands(CommandRegistry& registry);

}  // namespace mirel::commands
