#pragma once
// Recognising the official managed provider of providers.json and moving it
// onto account mode and the current managed gateway, as part of the preset merge.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

#include "base/result.h"

namespace mirel::agent_config {

// Whether `candidate` names `gateway_url`: trimmed, parsed as an absolute URL,
// no user, password, query or fragment, serialised with trailing "/" removed and
// compared byte for byte.
bool base_url_matches(std::string_view candidate, std::string_view gateway_url);

// Whether a `provider-default` entry of type openai-chat with this base URL is
// the official managed provider (exact gateway URL, or account evidence plus a
// matching URL).
bool is_official_managed_provider(const mirel::json::Value& provider, std::string_view base_url,
                                  const std::optional<std::string>& selected_provider_id, bool tag_key_removed);

// The `$managedGatewayMigrationV1` record for a move away from `previous_base_url`.
mirel::json::Value managed_gateway_migration_record(std::string_view previous_base_url);

struct ProviderMigrationOutcome {
  bool changed = false;
  bool converted = false;  // tag authentication turned into account mode
  bool account = false;    // managed, authenticated with the account, after conversion
  std::optional<mirel::json::Value> record;
};

// Converts tag authentication to account mode and moves an account-mode provider
// off the legacy gateway; edits `provider` in place.
ProviderMigrationOutcome migrate_official_provider(mirel::json::Value& provider,
                                                   const std::optional<std::string>& selected_provider_id,
                                                   bool tag_key_removed);

// Sets the top-level `mode` to "account" and `baseUrl` to the managed gateway;
// true when it changed either.
bool align_top_level_with_account(mirel::json::Value& document);

// nullopt when nothing changed; otherwise the document (with the record, if
// any) as pretty JSON with a final newline.
Result<std::optional<std::string>> finish_bundled_provider_merge(mirel::json::Value& document, bool changed,
                                                                 std::optional<mirel::json::Value> record);

}  // namespace mirel::agent_config
