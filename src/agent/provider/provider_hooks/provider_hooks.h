#pragma once
// What the provider layer installs into the configuration services below it
// at start-up: the diagnostic line of each built-in provider preset merge, and
// the usage capture of every provider request attempt.

namespace mirel::provider {

// Every merge of the built-in provider preset into the models configuration
// writes its "AI managed provider migration" line (labels only: no URL outside
// the managed service's own endpoints, no key) to the diagnostic log.
void install_managed_provider_migration_log();

// Every provider request loop records each attempt's usage (a pending record when
// it starts, completed from the streamed usage when it ends) into the usage store.
void install_usage_recorder();

}  // namespace mirel::provider
