#pragma once
// The records of image generation tasks: the manifest `task.json` of a task
// folder (`GptImageTask` with its request and outputs), the small requests the
// image plugin sends to the host adapter, and the adapter's result records.
// Manifests and requests are read by the record layer (object or positional
// array form); manifests are written pretty, keys in declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json/record.h"

namespace mirel::image_tasks {

enum class GptImageTaskStatus { queued, running, completed, partial, failed, cancelled, interrupted };

MIREL_ENUM(GptImageTaskStatus, "GptImageTaskStatus", variant(GptImageTaskStatus::queued, "queued"),
           variant(GptImageTaskStatus::running, "running"), variant(GptImageTaskStatus::completed, "completed"),
           variant(GptImageTaskStatus::partial, "partial"), variant(GptImageTaskStatus::failed, "failed"),
           variant(GptImageTaskStatus::cancelled, "cancelled"),
           variant(GptImageTaskStatus::interrupted, "interrupted"));

// Queued and running: a runner may still change the task.
bool is_active_status(GptImageTaskStatus status);

struct GptImageTaskRequest {
  std::string prompt;
  std::string size;
  std::string quality;
  std::string output_format;
  std::optional<std::uint8_t> output_compression;
  std::string background;
  std::uint8_t count = 0;
  std::vector<std::string> reference_paths;
  friend bool operator==(const GptImageTaskRequest&, const GptImageTaskRequest&) = default;
};

MIREL_RECORD(GptImageTaskRequest, "GptImageTaskRequest", deny_unknown_fields,
             field(&GptImageTaskRequest::prompt, "prompt", required),
             field(&GptImageTaskRequest::size, "size", required),
             field(&GptImageTaskRequest::quality, "quality", required),
             field(&GptImageTaskRequest::output_format, "outputFormat", required),
             field(&GptImageTaskRequest::output_compression, "outputCompression", optional | with_default),
             field(&GptImageTaskRequest::background, "background", required),
             field(&GptImageTaskRequest::count, "count", required),
             field(&GptImageTaskRequest::reference_paths, "referencePaths", with_default));

struct GptImageTaskOutput {
  std::string id;
  std::string provider_call_id;
  std::string file_name;
  std::string workspace_relative_path;
  std::string asset_uri;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::optional<std::string> revised_prompt;
  friend bool operator==(const GptImageTaskOutput&, const GptImageTaskOutput&) = default;
};

MIREL_RECORD(GptImageTaskOutput, "GptImageTaskOutput", field(&GptImageTaskOutput::id, "id", required),
             field(&GptImageTaskOutput::provider_call_id, "providerCallId", required),
             field(&GptImageTaskOutput::file_name, "fileName", required),
             field(&GptImageTaskOutput::workspace_relative_path, "workspaceRelativePath", required),
             field(&GptImageTaskOutput::asset_uri, "assetUri", required),
             field(&GptImageTaskOutput::mime_type, "mimeType", required),
             field(&GptImageTaskOutput::size_bytes, "sizeBytes", required),
             field(&GptImageTaskOutput::sha256, "sha256", required),
             field(&GptImageTaskOutput::revised_prompt, "revisedPrompt", optional | with_default | omit_if_none));

struct GptImageTask {
  std::uint32_t schema_version = 1;
  std::string task_id;
  GptImageTaskStatus status = GptImageTaskStatus::queued;
  bool favorite = false;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> completed_at_ms;
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::string model;
  GptImageTaskRequest request;
  std::vector<GptImageTaskOutput> outputs;
  std::optional<std::string> error;
  friend bool operator==(const GptImageTask&, const GptImageTask&) = default;
};

MIREL_RECORD(GptImageTask, "GptImageTask", field(&GptImageTask::schema_version, "schemaVersion", required),
             field(&GptImageTask::task_id, "taskId", required), field(&GptImageTask::status, "status", required),
             field(&GptImageTask::favorite, "favorite", required),
             field(&GptImageTask::created_at_ms, "createdAtMs", required),
             field(&GptImageTask::updated_at_ms, "updatedAtMs", required),
             field(&GptImageTask::started_at_ms, "startedAtMs", optional | with_default | omit_if_none),
             field(&GptImageTask::completed_at_ms, "completedAtMs", optional | with_default | omit_if_none),
             field(&GptImageTask::provider_id, "providerId", optional),
             field(&GptImageTask::model_id, "modelId", optional), field(&GptImageTask::model, "model", required),
             field(&GptImageTask::request, "request", required),
             field(&GptImageTask::outputs, "outputs", with_default),
             field(&GptImageTask::error, "error", optional | with_default | omit_if_none));

// ---- host adapter requests ----

struct TaskIdRequest {
  std::string task_id;
};
MIREL_RECORD(TaskIdRequest, "TaskIdRequest", deny_unknown_fields, field(&TaskIdRequest::task_id, "taskId", required));

struct FavoriteRequest {
  std::string task_id;
  bool favorite = false;
};
MIREL_RECORD(FavoriteRequest, "FavoriteRequest", deny_unknown_fields,
             field(&FavoriteRequest::task_id, "taskId", required),
             field(&FavoriteRequest::favorite, "favorite", required));

struct DeleteTaskRequest {
  std::string task_id;
  bool confirmed = false;
};
MIREL_RECORD(DeleteTaskRequest, "DeleteTaskRequest", deny_unknown_fields,
             field(&DeleteTaskRequest::task_id, "taskId", required),
             field(&DeleteTaskRequest::confirmed, "confirmed", required));

struct ExportOutputRequest {
  std::string task_id;
  std::string output_id;
};
MIREL_RECORD(ExportOutputRequest, "ExportOutputRequest", deny_unknown_fields,
             field(&ExportOutputRequest::task_id, "taskId", required),
             field(&ExportOutputRequest::output_id, "outputId", required));

// ---- host adapter results ----

struct GptImageProfile {
  std::optional<std::string> provider_id;
  std::optional<std::string> model_id;
  std::string model;
  std::string api_kind;  // "openaiResponses" when eligible, "unknown" otherwise
  bool eligible = false;
  std::optional<std::string> reason;
  friend bool operator==(const GptImageProfile&, const GptImageProfile&) = default;
};
MIREL_RECORD(GptImageProfile, "GptImageProfile", field(&GptImageProfile::provider_id, "providerId", optional),
             field(&GptImageProfile::model_id, "modelId", optional), field(&GptImageProfile::model, "model", required),
             field(&GptImageProfile::api_kind, "apiKind", required),
             field(&GptImageProfile::eligible, "eligible", required),
             field(&GptImageProfile::reason, "reason", optional));

struct GptImageWorkspaceImage {
  std::string path;
  std::string name;
  std::uint64_t size_bytes = 0;
  std::string asset_uri;
  friend bool operator==(const GptImageWorkspaceImage&, const GptImageWorkspaceImage&) = default;
};
MIREL_RECORD(GptImageWorkspaceImage, "GptImageWorkspaceImage", field(&GptImageWorkspaceImage::path, "path", required),
             field(&GptImageWorkspaceImage::name, "name", required),
             field(&GptImageWorkspaceImage::size_bytes, "sizeBytes", required),
             field(&GptImageWorkspaceImage::asset_uri, "assetUri", required));

struct GptImageExportResult {
  std::string path;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const GptImageExportResult&, const GptImageExportResult&) = default;
};
MIREL_RECORD(GptImageExportResult, "GptImageExportResult", field(&GptImageExportResult::path, "path", required),
             field(&GptImageExportResult::size_bytes, "sizeBytes", required));

// One image as the image request hands it to the runner.
struct GeneratedImage {
  std::string provider_call_id;
  std::string mime_type;  // image/png, image/jpeg or image/webp
  std::string extension;  // png, jpg or webp
  std::string bytes;
  std::optional<std::string> revised_prompt;
};

// ---- manifest text ----

// Exactly one JSON object, white space around it allowed; the record layer's error otherwise.
Result<GptImageTask> parse_image_task_manifest(std::string_view text);
// Pretty JSON in declared key order and one final line feed.
std::string image_task_manifest_text(const GptImageTask& task);

}  // namespace mirel::image_tasks
