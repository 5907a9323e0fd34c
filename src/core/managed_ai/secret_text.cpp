#include "core/managed_ai/secret_text.h"

#include <openssl/crypto.h>

namespace mirel::managed_ai {

void SecretText::wipe() noexcept {
  OPENSSL_cleanse(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace mirel::managed_ai
