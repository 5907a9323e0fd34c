#include "core/system_tray/tray_messages.h"

namespace mirel::system_tray {

RecoveryLabels default_tray_recovery_labels() { return RecoveryLabels{}; }

Result<std::optional<RecoveryLabels>> read_recovery_labels_argument(const json::Value* argument) {
  if (argument == nullptr) return std::optional<RecoveryLabels>();
  return json::decode<std::optional<RecoveryLabels>>(*argument);
}

}  // namespace mirel::system_tray
