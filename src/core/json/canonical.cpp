#include "core/json/canonical.h"

#include "core/json/text_internal.h"

namespace mirel::json {
Status canonical_json_bytes(const Value& value, std::string& out) {
  const char* reason = "";
  switch (text_internal::append_compact_tree(value, out, true, &reason)) {
    case text_internal::TreeFailure::none: return {};
    case text_internal::TreeFailure::key: return fail(std::string("Unable to encode canonical JSON key: ") + reason);
    case text_internal::TreeFailure::value: return fail(std::string("Unable to encode canonical JSON value: ") + reason);
  }
  return {};
}

Result<Sha256Digest> canonical_json_sha256(const Value& value) {
  std::string bytes;
  MIREL_TRY(canonical_json_bytes(value, bytes));
  return sha256(bytes);
}

}  // namespace mirel::json
