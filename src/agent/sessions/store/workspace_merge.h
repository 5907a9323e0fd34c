#pragma once
// Several copies of one workspace document merged into one: newest document first, sessions,
// messages, tool events, approval resolutions and runs record by record with fixed precedence,
// tombstones always winning, sessions left with neither messages nor runs dropped. A write from
// an older window can never bring back a deleted session, undo a finished run or message, or
// reopen a decided approval.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sha256.h"
#include "core/json/value.h"

namespace mirel::agent {

Result<json::Value> apply_session_tombstones(std::string_view workspace_key, std::vector<json::Value> documents);

// The merged list `list_name` ("sessions" or "runs") over all documents, first appearance order.
Result<json::Value> merge_records_by_id(const std::vector<json::Value>& documents, std::string_view list_name);

// 3 with a terminal checkpoint, 2 when finished, 0 while in flight, 1 when nothing is said.
int record_terminal_rank(const json::Value& record);
std::optional<std::string> tool_event_key(const json::Value& event);
void merge_session_messages(json::Value& target, const json::Value& other);
void merge_tool_events(json::Value& target, const json::Value& other);
void fill_missing_fields(json::Value& target, const json::Value& other);

Sha256Digest json_value_digest(const json::Value& value);
// Floating numbers that are whole and within the integer ranges become integers.
void normalize_integral_numbers(json::Value& value);

}  // namespace mirel::agent
