#pragma once
// The web search broker check of the AI settings screen.

#include "agent/records/provider_config.h"
#include "base/result.h"
#include "commands/dispatch/dispatch.h"
#include "commands/records/small_result_records.h"

namespace mirel::commands {

// Checks only the configuration's `webSearchBroker` member; never an error.
WebSearchBrokerTestResult ai_test_web_search_broker(const agent::AiProviderConfig& config);

Status register_web_search_commands(CommandRegistry& registry);

}  // namespace mirel::commands
