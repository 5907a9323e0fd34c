#pragma once
// The result of an HTML preview capture: the PNG for the model and the evidence of what was
// rendered (source digest and revision, preview instance, viewport, capture time, PNG digest).

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/json/value.h"

namespace mirel::agent::tools {

// A copy of the key's value; "HTML preview capture metadata missing {key}" when absent or null.
Result<json::Value> read_capture_metadata_field(const json::Value& metadata, std::string_view key);

Result<json::Value> html_preview_capture_result(std::string_view session_id, std::string_view source_path,
                                                std::string png, json::Value metadata);

}  // namespace mirel::agent::tools
