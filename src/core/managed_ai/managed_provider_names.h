#pragma once
// The names that mark the maker's managed provider in the models configuration: the id of the
// built-in official provider entry and the authentication mode of the signed-in account.

#include <string_view>

namespace mirel::managed_ai {

inline constexpr std::string_view kOfficialProviderId = "provider-default";
inline constexpr std::string_view kAccountAuthMode = "mirel-account";

}  // namespace mirel::managed_ai
