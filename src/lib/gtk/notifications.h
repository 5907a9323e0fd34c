#pragma once
// Desktop notifications through the session's notification service.

#include <string>

#include "base/result.h"

namespace mirel::gtk {

// Shows one notification; fails when no notification service answers.
Status show_notification(const std::string& title, const std::string& body);

}  // namespace mirel::gtk
