#include "agent/image_tasks/image_task_adapter.h"

#include <array>

#include "agent/image_tasks/image_task_creation.h"
#include "agent/image_tasks/image_task_outputs.h"
#include "agent/image_tasks/image_task_records.h"
#include "agent/image_tasks/image_task_registry.h"
#include "core/json/record.h"

namespace mirel::image_tasks {
namespace fs = std::filesystem;
namespace {

struct ProviderRequestsSection {
  bool image_generation = false;
};
MIREL_RECORD(ProviderRequestsSection, "ProviderRequestsPermission",
             field(&ProviderRequestsSection::image_generation, "imageGeneration", with_default));

struct ReadWriteSection {
  bool read = false;
  bool write = false;
};
MIREL_RECORD(ReadWriteSection, "ReadWritePermission", field(&ReadWriteSection::read, "read", with_default),
             field(&ReadWriteSection::write, "write", with_default));

struct PermissionsSection {
  std::optional<ProviderRequestsSection> provider_requests;
  std::optional<ReadWriteSection> workspace;
};
MIREL_RECORD(PermissionsSection, "PluginPermissions",
             field(&PermissionsSection::provider_requests, "providerRequests", optional),
             field(&PermissionsSection::workspace, "workspace", optional));

struct ManifestSection {
  std::string id;
  std::optional<PermissionsSection> permissions;
};
MIREL_RECORD(ManifestSection, "ExtensionManifest", field(&ManifestSection::id, "id", required),
             field(&ManifestSection::permissions, "permissions", optional));

constexpr std::array<std::string_view, 9> kOperations = {"getProfile",   "createTask",  "listTasks",
                                                         "getTask",      "cancelTask",  "setFavorite",
                                                         "deleteTask",   "exportOutput", "listWorkspaceImages"};

Status no_request_fields(const json::Value& request) {
  if (request.is_null() || (request.is_object() && request.empty())) return {};
  return fail("GPT image host adapter operation does not accept request fields");
}

template <class T>
Result<T> read_request(const json::Value& request) {
  auto record = json::decode<T>(request.is_null() ? json::Value::object() : request);
  if (!record) return fail("GPT image host adapter request is invalid: " + record.error().message);
  return record;
}

template <class T>
Result<json::Value> answer(Result<T> result) {
  if (!result) return result.failure();
  return json::encode(*result);
}

}  // namespace

Result<ImageTaskPluginView> image_task_plugin_view(const json::Value& manifest) {
  MIREL_TRY_ASSIGN(ManifestSection section, json::decode<ManifestSection>(manifest));
  ImageTaskPluginView view;
  view.id = std::move(section.id);
  if (section.permissions) {
    if (section.permissions->provider_requests) view.image_generation = section.permissions->provider_requests->image_generation;
    if (section.permissions->workspace) {
      view.workspace = ImageTaskPluginView::ReadWrite{section.permissions->workspace->read,
                                                      section.permissions->workspace->write};
    }
  }
  return view;
}

Result<json::Value> dispatch_image_generation_request(const ImageTaskPluginView& plugin, std::string_view operation,
                                                      const json::Value& request,
                                                      const WorkspaceRootSource& workspace_root) {
  if (std::find(kOperations.begin(), kOperations.end(), operation) == kOperations.end()) {
    return fail("GPT image host adapter operation `" + std::string(operation) + "` is not supported");
  }
  if (plugin.id != kOfficialImagePluginId) return fail("GPT image Provider requests are limited to the official plugin");
  if (plugin.image_generation != true) {
    return fail("GPT image host adapter requires permissions.providerRequests.imageGeneration");
  }
  if (!plugin.workspace) return fail("GPT image host adapter requires workspace permission");
  if (!plugin.workspace->read || !plugin.workspace->write) {
    return fail("GPT image host adapter requires workspace.read and workspace.write permissions");
  }
  if (operation == "getProfile") {
    MIREL_TRY(no_request_fields(request));
    return json::encode(read_image_generation_profile());
  }
  MIREL_TRY_ASSIGN(fs::path workspace, workspace_root());

  if (operation == "createTask") {
    MIREL_TRY_ASSIGN(GptImageTaskRequest record, read_request<GptImageTaskRequest>(request));
    return answer(create_image_task(workspace, std::move(record)));
  }
  if (operation == "listTasks") {
    MIREL_TRY(no_request_fields(request));
    return answer(list_image_tasks(workspace));
  }
  if (operation == "listWorkspaceImages") {
    MIREL_TRY(no_request_fields(request));
    return answer(list_workspace_images(workspace));
  }
  if (operation == "getTask" || operation == "cancelTask") {
    MIREL_TRY_ASSIGN(TaskIdRequest record, read_request<TaskIdRequest>(request));
    return answer(operation == "getTask" ? get_image_task(workspace, record.task_id)
                                         : cancel_image_task(workspace, record.task_id));
  }
  if (operation == "setFavorite") {
    MIREL_TRY_ASSIGN(FavoriteRequest record, read_request<FavoriteRequest>(request));
    return answer(set_image_task_favorite(workspace, record.task_id, record.favorite));
  }
  if (operation == "deleteTask") {
    MIREL_TRY_ASSIGN(DeleteTaskRequest record, read_request<DeleteTaskRequest>(request));
    MIREL_TRY_ASSIGN(bool deleted, delete_image_task(workspace, record.task_id, record.confirmed));
    return json::Value{{"deleted", deleted}};
  }
  MIREL_TRY_ASSIGN(ExportOutputRequest record, read_request<ExportOutputRequest>(request));
  return answer(export_image_task_output(workspace, record.task_id, record.output_id));
}

}  // namespace mirel::image_tasks
