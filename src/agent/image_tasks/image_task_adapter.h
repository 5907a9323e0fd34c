#pragma once
// The host adapter "gpt-image" through which the official image plugin drives
// the image task store: nine operations, each allowed only to the official
// plugin with the image-generation and workspace read and write permissions,
// each reading its request record and answering a JSON value or an error text.
//
// The adapter reads only the calling plugin's id and three permission flags
// (`ImageTaskPluginView`, read from the manifest by `image_task_plugin_view`)
// and the workspace root of the plugin host.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::image_tasks {

struct ImageTaskPluginView {
  struct ReadWrite {
    bool read = false;
    bool write = false;
  };
  std::string id;
  std::optional<bool> image_generation;  // permissions.providerRequests.imageGeneration
  std::optional<ReadWrite> workspace;    // permissions.workspace
};

// The view of a plugin manifest (JSON); other keys are ignored.
Result<ImageTaskPluginView> image_task_plugin_view(const json::Value& manifest);

// The plugin host's workspace root, or its error ("No workspace is open", …).
using WorkspaceRootSource = std::function<Result<std::filesystem::path>()>;

// `request`: the call's value; an absent one is passed as an empty object.
Result<json::Value> dispatch_image_generation_request(const ImageTaskPluginView& plugin, std::string_view operation,
                                                      const json::Value& request,
                                                      const WorkspaceRootSource& workspace_root);

}  // namespace mirel::image_tasks
