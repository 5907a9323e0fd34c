#include "agent/command_safety/safety_review_contract.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "agent/provider/endpoints/provider_endpoints.h"
#include "base/ascii.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "core/json/canonical.h"

namespace mirel::agent::command_safety {
namespace {

constexpr std::array<std::string_view, 10> kSecretKeys = {"api_key", "api-key", "apikey",  "access_token", "access-token",
                                                          "token",   "password", "passwd", "secret",       "authorization"};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_quote(char c) { return c == '"' || c == '\''; }
bool ends_value(char c) { return is_space(c) || is_quote(c) || c == '&' || c == ',' || c == ';'; }

void redact_key(std::string& text, std::string_view key) {
  std::size_t from = 0;
  for (;;) {
    const std::string lowered = ascii_lowercase(text);
    const std::size_t at = lowered.find(key, from);
    if (at == std::string::npos) return;
    const std::size_t key_end = at + key.size();
    from = key_end;
    if (at > 0 && is_ascii_alnum(text[at - 1])) continue;
    std::size_t cursor = key_end;
    bool skipped_space = false;
    while (cursor < text.size() && (is_space(text[cursor]) || is_quote(text[cursor]))) {
      skipped_space = skipped_space || is_space(text[cursor]);
      ++cursor;
    }
    if (cursor >= text.size()) continue;
    if (text[cursor] == ':' || text[cursor] == '=') {
      ++cursor;
      while (cursor < text.size() && (is_space(text[cursor]) || is_quote(text[cursor]))) ++cursor;
    } else if (!skipped_space) {
      continue;
    }
    std::size_t end = cursor;
    while (end < text.size() && !ends_value(text[end])) ++end;
    if (end == cursor) continue;
    text.replace(cursor, end - cursor, "[redacted]");
    from = cursor + std::string_view("[redacted]").size();
  }
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  std::string piece;
  const auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += piece;
    piece.clear();
  };
  const int32_t length = static_cast<int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      flush();
    } else {
      piece.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  flush();
  return out;
}

std::optional<std::string> trimmed_cwd(const json::Value& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  auto cwd = arguments.find("cwd");
  if (cwd == arguments.end() || !cwd->is_string()) return std::nullopt;
  std::string_view value = trim_unicode_whitespace(cwd->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

bool has_tag(const SafetyPolicyEvaluation& evaluation, std::string_view tag) {
  return std::find(evaluation.risk_tags.begin(), evaluation.risk_tags.end(), tag) != evaluation.risk_tags.end();
}

json::Value arguments_summary(const SafetyPolicyEvaluation& evaluation) {
  json::Value unsupported = json::Value::object();
  unsupported["operation"] = "unsupported";
  unsupported["commandShapeVerified"] = false;
  if (evaluation.tool_name != "run_command" || !has_tag(evaluation, "precise_delete_target")) return unsupported;
  auto shape = single_deletion_shape(evaluation.arguments);
  if (!shape) return unsupported;
  if (count_precise_file_targets(evaluation.resolved_targets, shape->target.path) != 1) return unsupported;
  const json::Value& arguments = evaluation.arguments;
  json::Value summary = json::Value::object();
  summary["operation"] = "delete_file";
  summary["command"] = shape->program;
  summary["commandShapeVerified"] = true;
  summary["effectScope"] = "single_file";
  summary["targetCount"] = 1;
  summary["literalPath"] = redact_review_secrets(shape->target.path);
  summary["recursive"] = shape->target.recurse;
  summary["profileDisabled"] = shell_profile_disabled(shape->program, string_args(arguments), arguments);
  auto cwd = trimmed_cwd(arguments);
  summary["cwd"] = cwd ? json::Value(redact_review_secrets(*cwd)) : json::Value(nullptr);
  json::Value names = json::Value::array();
  if (auto env = arguments.find("env"); env != arguments.end() && env->is_object()) {
    for (const auto& [name, value] : env->items()) names.push_back(name);  // already in byte order
  }
  summary["environmentVariableNames"] = std::move(names);
  summary["fileContentsInspected"] = false;
  return summary;
}

}  // namespace

std::string redact_review_secrets(std::string_view text) {
  std::string out = provider::redact_provider_secrets(text, std::nullopt);
  for (std::string_view key : kSecretKeys) redact_key(out, key);
  return out;
}

std::size_t count_precise_file_targets(const std::vector<ResolvedDestructiveTarget>& targets,
                                       std::string_view literal_path) {
  return static_cast<std::size_t>(std::count_if(targets.begin(), targets.end(), [&](const ResolvedDestructiveTarget& t) {
    return t.requested_path == literal_path && t.exists && t.target_kind == "file" && !t.is_symlink &&
           !t.is_reparse_point;
  }));
}

std::optional<VerifiedDeletion> single_deletion_shape(const json::Value& arguments) {
  auto call = all_string_command(arguments);
  if (!call) return std::nullopt;
  if (!is_posix_shell(call->program) && !is_powershell(call->program)) return std::nullopt;
  auto script = shell_command_script(call->program, call->args);
  if (!script) return std::nullopt;
  RemovalParse parse =
      is_powershell(call->program) ? parse_powershell_removal(*script) : parse_posix_removal(*script);
  const auto* target = std::get_if<RemovalTarget>(&parse);
  if (target == nullptr) return std::nullopt;
  return VerifiedDeletion{std::move(call->program), std::move(*script), *target};
}

json::Value safety_review_payload(const SafetyPolicyEvaluation& evaluation, std::string_view user_request) {
  json::Value payload = json::Value::object();
  payload["version"] = "mirel_ai_safety_review_v1";
  payload["actionDigest"] = evaluation.action_digest;
  std::string summary = redact_review_secrets(collapse_whitespace(user_request));
  std::string_view kept = take_scalars(summary, 1200);
  payload["userRequestSummary"] = kept.size() == summary.size() ? summary : std::string(kept) + "...(truncated)";
  payload["toolName"] = evaluation.tool_name;
  payload["argumentsSummary"] = arguments_summary(evaluation);
  json::Value evidence = json::Value::object();
  if (evaluation.tool_name == "run_command" && has_tag(evaluation, "precise_delete_target") &&
      !evaluation.resolved_targets.empty()) {
    const std::string& requested = evaluation.resolved_targets.front().requested_path;
    evidence["exactPathLiteralMatch"] = !requested.empty() && user_request.find(requested) != std::string_view::npos;
  }
  payload["intentEvidence"] = std::move(evidence);
  auto cwd = trimmed_cwd(evaluation.arguments);
  payload["cwd"] = cwd ? json::Value(redact_review_secrets(*cwd)) : json::Value(nullptr);
  json::Value targets = json::Value::array();
  for (const auto& target : evaluation.resolved_targets) targets.push_back(resolved_target_to_json(target));
  payload["resolvedTargets"] = std::move(targets);
  payload["riskLevel"] = json::encode(evaluation.risk_level);
  json::Value tags = json::Value::array();
  for (const auto& tag : evaluation.risk_tags) tags.push_back(tag);
  payload["riskTags"] = std::move(tags);
  return payload;
}

Result<AgentSafetyReviewerVerdict> validate_reviewer_verdict(std::string_view tool_name, std::string_view arguments_json,
                                                             std::string_view expected_action_digest) {
  if (tool_name != "submit_safety_review") return fail("Safety reviewer called an unexpected tool");
  if (trim_unicode_whitespace(expected_action_digest).empty()) return fail("Safety review action digest is empty");
  auto verdict = json::decode_text<AgentSafetyReviewerVerdict>(arguments_json);
  if (!verdict.ok()) return fail("Safety reviewer verdict is invalid: " + verdict.error().message);
  if (verdict->action_digest != expected_action_digest) return fail("Safety reviewer verdict names another action");
  std::string reason(trim_unicode_whitespace(verdict->reason));
  const std::size_t length = count_scalars(reason);
  if (length == 0 || length > 500) return fail("Safety reviewer reason must have 1 to 500 characters");
  verdict->reason = std::move(reason);
  return verdict;
}

std::optional<std::string> safety_review_targets_digest(const SafetyPolicyEvaluation& evaluation) {
  if (evaluation.resolved_targets.empty()) return std::nullopt;
  json::Value fingerprints = json::Value::array();
  for (const auto& target : evaluation.resolved_targets) fingerprints.push_back(target.state_fingerprint);
  auto digest = json::canonical_json_sha256(fingerprints);
  if (!digest.ok()) return std::nullopt;
  return digest_hex(*digest);
}

Result<SafetyPolicyEvaluation> revalidate_reviewed_call(const SafetyPolicyContext& context, std::string_view session_id,
                                                        std::string_view message_id, const WorkspaceToolCall& call,
                                                        const SafetyPolicyEvaluation& reviewed) {
  SafetyPolicyEvaluation fresh = evaluate_safety_policy(context, session_id, message_id, call);
  if (fresh.decision == SafetyPolicyDecision::block) return fail(kRevalidationBlocked);
  if (fresh.action_digest != reviewed.action_digest) return fail(kRevalidationDigestChanged);
  if (safety_review_targets_digest(fresh) != safety_review_targets_digest(reviewed)) {
    return fail(kRevalidationTargetsChanged);
  }
  return fresh;
}

}  // namespace mirel::agent::command_safety
