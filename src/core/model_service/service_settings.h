#pragma once
// Where the model catalog and the pricing catalog come from. The maker's update
// service has no built-in host: its address is a setting read from the
// environment on every call, so nothing leaves the machine unless it is set.
//
//   MIREL_AI_UPDATE_SERVICE_URL      the update service address; its scheme, host
//                                    and port are the origin of both catalogs
//                                    (several addresses separated by ";" for pricing)
//   MIREL_AI_MODEL_CATALOG_SOURCE    the public model database address that a served
//                                    model catalog names as its `source`
//   MIREL_AI_PRICING_CATALOG_SOURCE  the model database's API document address that
//                                    a served pricing catalog names as its `source`
//   MIREL_AI_PUBLIC_OPENAI_HOST, MIREL_AI_PUBLIC_DEEPSEEK_HOST,
//   MIREL_AI_PUBLIC_ANTHROPIC_HOST   the public API hosts whose requests are priced
//                                    from the catalog without a saved price

#include <string>

namespace mirel::model_service {

// Empty when unset.
std::string update_service_address();
std::string model_catalog_source_address();
std::string pricing_catalog_source_address();

std::string public_openai_host();
std::string public_deepseek_host();
std::string public_anthropic_host();

// The `source` of prices taken from the pricing catalog (never "manual").
inline constexpr const char* kCatalogPriceSource = "model-database";

// Whether an http (not https) address may serve the catalogs: only a loopback
// host, so tests and local demos can run against a peer on this machine.
bool is_loopback_host(const std::string& host);

}  // namespace mirel::model_service
