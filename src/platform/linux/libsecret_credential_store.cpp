/*
 * Keeps one secret in the desktop's secret service through libsecret's blocking calls. Reading,
 * writing and removing pass the same schema and the same service and user attributes, so they all
 * address the same item. GLib errors become Failure, while an absent item becomes NotFound.
 */
#include <libsecret/secret.h>

#include "platform/credential_store.hpp"

namespace tessoly::platform {
namespace {

const SecretSchema* token_schema() {
  // Built once and kept until the process ends; the entry with a null name closes the attribute
  // list.
  static const SecretSchema schema = {
      "com.tessoly.app.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes over the error and frees it after copying its message, so callers must not touch the
// pointer afterwards.
CredentialError failure_from(GError* error) {
  CredentialError failure{CredentialError::Kind::Failure, error ? error->message : "unknown error"};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace

Result<std::string, CredentialError> LibsecretCredentialStore::read() {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(token_schema(), nullptr, &error, "service",
                                              kCredentialService, "user", kCredentialUser, nullptr);
  if (error) return fail(failure_from(error));
  // Null without an error means the lookup worked but matched nothing, hence the error test comes
  // first.
  if (!secret) return fail(CredentialError{CredentialError::Kind::NotFound, "no stored credential"});
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

Status<CredentialError> LibsecretCredentialStore::write(const std::string& secret) {
  GError* error = nullptr;
  // An item already stored under these attributes is updated, so a second write replaces the first
  // secret.
  const gboolean stored = secret_password_store_sync(
      token_schema(), SECRET_COLLECTION_DEFAULT, "Tessoly GitHub token", secret.c_str(), nullptr,
      &error, "service", kCredentialService, "user", kCredentialUser, nullptr);
  if (!stored || error) return fail(failure_from(error));
  return done;
}

Status<CredentialError> LibsecretCredentialStore::remove() {
  GError* error = nullptr;
  const gboolean removed = secret_password_clear_sync(token_schema(), nullptr, &error, "service",
                                                      kCredentialService, "user", kCredentialUser,
                                                      nullptr);
  if (error) return fail(failure_from(error));
  if (!removed) return fail(CredentialError{CredentialError::Kind::NotFound, "no stored credential"});
  return done;
}

}  // namespace tessoly::platform
