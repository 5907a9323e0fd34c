#include "commands/account_credentials/account_credential_commands.h"

#include <openssl/crypto.h>

#include "commands/dispatch/glue.h"
#include "core/account_credentials/account_credentials.h"

namespace mirel::commands {
namespace {

namespace creds = account_credentials;

// Checked after the arguments were read, so a malformed argument is reported first.
Result<creds::CredentialAddress> address_of(const CallingWindow& window, const std::string& kind, const std::string& key) {
  if (window.label != "main") return fail(std::string(kAccountCredentialsMainWindowOnly));
  MIREL_TRY_ASSIGN(auto parsed, creds::parse_credential_kind(kind));
  return creds::CredentialAddress{parsed, key};
}

// The answer text is the one copy left; the JSON value of the answer is built from the secret.
Result<mirel::json::Value> read_credential(const CallingWindow& window, const std::string& kind, const std::string& key) {
  MIREL_TRY_ASSIGN(auto address, address_of(window, kind, key));
  MIREL_TRY_ASSIGN(auto secret, creds::read_account_credential(address));
  if (!secret) return mirel::json::Value(nullptr);
  return mirel::json::Value(std::string(secret->reveal()));
}

// Glued by hand: the call's own argument object holds the secret too, and is zeroed once the body
// has run.
void write_credential(Invocation call) {
  auto wipe_payload = [&call] {
    auto* value = std::get_if<mirel::json::Value>(&call.payload);
    if (value == nullptr || !value->is_object()) return;
    auto secret = value->find("secret");
    if (secret == value->end() || !secret->is_string()) return;
    auto& text = secret->get_ref<std::string&>();
    OPENSSL_cleanse(text.data(), text.capacity());
  };
  auto calling = window().read(call);
  auto kind = text("kind").read(call);
  auto key = text("key").read(call);
  auto secret_argument = text("secret").read(call);
  wipe_payload();
  std::optional<creds::SecretText> secret;
  if (secret_argument) {
    secret.emplace(*secret_argument);
    OPENSSL_cleanse(secret_argument->data(), secret_argument->capacity());
  }
  for (const Error* error : {calling ? nullptr : &calling.error(), kind ? nullptr : &kind.error(),
                             key ? nullptr : &key.error(), secret_argument ? nullptr : &secret_argument.error()}) {
    if (error != nullptr) return call.respond(CommandAnswer::error(error->message));
  }
  Status written = [&]() -> Status {
    MIREL_TRY_ASSIGN(auto address, address_of(*calling, *kind, *key));
    return creds::write_account_credential(address, *secret);
  }();
  call.respond(written ? CommandAnswer::success("null") : CommandAnswer::error(written.error().message));
}

Result<bool> delete_credential(const CallingWindow& window, const std::string& kind, const std::string& key) {
  MIREL_TRY_ASSIGN(auto address, address_of(window, kind, key));
  return creds::delete_account_credential(address);
}

}  // namespace

Status register_account_credential_commands(CommandRegistry& registry) {
  constexpr Placement kPool = Placement::blocking_pool;
  MIREL_TRY(registry.add_sync("account_credential_read",
                              make_glue(&read_credential, window(), text("kind"), text("key")), kPool));
  MIREL_TRY(registry.add_sync("account_credential_write",
&write_credential, kPool));
  MIREL_TRY(registry.add_sync("account_credential_delete",
                              make_glue(&delete_credential, window(), text("kind"), text("key")), kPool));
  return {};
}

}  // namespace mirel::commands
