// Account secrets in the Secret Service through libsecret. Only unlocked items are read and only
// an unlocked default collection is written, so no call ever waits for a password prompt.

#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/account_credentials/credential_stores.h"

namespace mirel::account_credentials::stores {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "ai.mirel.AccountCredential",
      SECRET_SCHEMA_NONE,
      {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

std::string error_text(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

// Without a configured session bus GDBus would try to start one through X11 autolaunch, which
// leaves a stray bus behind and finds no keyring on it.
bool session_bus_configured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  return runtime != nullptr && runtime[0] != '\0' &&
         std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ignored);
}

Result<SecretService*> open_service() {
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS), nullptr, &raw);
  ErrorPtr error(raw);
  if (service == nullptr) return fail("the Secret Service does not answer: " + error_text(error.get()));
  return service;
}

TablePtr attributes_of(const CredentialAddress& address) {
  const std::string kind(credential_kind_name(address.kind));
  return TablePtr(secret_attributes_build(credential_schema(), "kind", kind.c_str(), "key", address.key.c_str(), nullptr));
}

}  // namespace

std::optional<std::string> secret_service_unavailable_reason() {
  if (!session_bus_configured()) return "no session bus is configured";
  auto service = open_service();
  if (!service) return service.error().message;
  std::unique_ptr<SecretService, ObjectDeleter> owned(*service);
  GError* raw = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
  ErrorPtr error(raw);
  if (collection == nullptr) {
    return error ? "the default keyring cannot be opened: " + error_text(error.get()) : "there is no default keyring";
  }
  std::unique_ptr<SecretCollection, ObjectDeleter> owned_collection(collection);
  if (secret_collection_get_locked(collection)) return "the default keyring is locked";
  return std::nullopt;
}

Result<std::optional<SecretText>> secret_service_read(const CredentialAddress& address) {
  MIREL_TRY_ASSIGN(SecretService * service, open_service());
  std::unique_ptr<SecretService, ObjectDeleter> owned(service);
  TablePtr attributes = attributes_of(address);
  GError* raw = nullptr;
  GList* items = secret_service_search_sync(service, credential_schema(), attributes.get(),
                                            SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return fail("the Secret Service search failed: " + error_text(error.get()));
  std::optional<SecretText> found;
  for (GList* node = items; node != nullptr && !found; node = node->next) {
    ValuePtr value(secret_item_get_secret(static_cast<SecretItem*>(node->data)));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes != nullptr && length > 0) found.emplace(std::string_view(bytes, length));
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

Status secret_service_write(const CredentialAddress& address, const SecretText& secret) {
  MIREL_TRY_ASSIGN(SecretService * service, open_service());
  std::unique_ptr<SecretService, ObjectDeleter> owned(service);
  TablePtr attributes = attributes_of(address);
  const std::string_view bytes = secret.reveal();
  ValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
  const char* label = address.kind == CredentialKind::password ? "Mirel AI account password" : "Mirel AI device trust token";
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_sync(service, credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                    label, value.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (!stored) return fail("the Secret Service did not store the secret: " + error_text(error.get()));
  return {};
}

Result<bool> secret_service_delete(const CredentialAddress& address) {
  MIREL_TRY_ASSIGN(SecretService * service, open_service());
  std::unique_ptr<SecretService, ObjectDeleter> owned(service);
  TablePtr attributes = attributes_of(address);
  GError* raw = nullptr;
  const gboolean removed = secret_service_clear_sync(service, credential_schema(), attributes.get(), nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return fail("the Secret Service did not remove the secret: " + error_text(error.get()));
  return removed != FALSE;
}

}  // namespace mirel::account_credentials::stores
