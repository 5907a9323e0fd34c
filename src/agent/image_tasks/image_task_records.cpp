#include "agent/image_tasks/image_task_records.h"

namespace mirel::image_tasks {

bool is_active_status(GptImageTaskStatus status) {
  return status == GptImageTaskStatus::queued || status == GptImageTaskStatus::running;
}

Result<GptImageTask> parse_image_task_manifest(std::string_view text) {
  // The text reader refuses a byte-order mark and anything after the value itself.
  return json::decode_text<GptImageTask>(text);
}

std::string image_task_manifest_text(const GptImageTask& task) { return json::encode_pretty(task) + "\n"; }

}  // namespace mirel::image_tasks
