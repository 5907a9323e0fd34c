#pragma once
// The web UI built into this program (generated at build time from web/dist).

#include "core/app_context/asset_table.h"

namespace mirel::shell {

app_context::AssetTable embedded_web_assets();

}  // namespace mirel::shell
