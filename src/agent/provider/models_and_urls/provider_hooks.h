#pragma once
// What the provider layer installs into the configuration services below it
// at start-up: the diagnostic line of each built-in provider preset merge.

namespace mirel::provider {

// Every merge of the built-in provider preset into the models configuration
// writes its "AI managed provider migration" line (labels only: no URL outside
// the managed service's own endpoints, no key) to the diagnostic log.
void install_managed_provider_migration_log();

}  // namespace mirel::provider
