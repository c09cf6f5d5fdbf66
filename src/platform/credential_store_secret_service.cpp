#include <memory>
#include <mutex>
#include <type_traits>

#include <libsecret/secret.h>

#include "platform/credential_store.h"

namespace quorvel {
namespace {

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct GHashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;

// One item per e-mail; libsecret adds the schema's name as an attribute, so
// other programs' items never match.
const SecretSchema& password_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.quorvel.desktop.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"email", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

CredentialStoreError failed(const GError* error) { return {false, error->message}; }

class SecretServiceStore : public CredentialStore {
 public:
  std::string_view name() const override { return "secret-service"; }

  CredentialResult<std::optional<std::string>> get(const std::string& email) override {
    using Password = std::optional<std::string>;
    return with_item<Password>(email, [](SecretService* service, GHashTable* attributes, GError** error) {
      const ValuePtr value(secret_service_lookup_sync(service, &password_schema(), attributes, nullptr, error));
      if (!value) return Password{};
      gsize length = 0;
      const gchar* bytes = secret_value_get(value.get(), &length);
      return Password{std::string(bytes, length)};
    });
  }

  CredentialResult<void> save(const std::string& email, const std::string& password) override {
    return with_item<void>(email, [&](SecretService* service, GHashTable* attributes, GError** error) {
      const ValuePtr value(secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
      const std::string label = "Quorvel password for " + email;
      secret_service_store_sync(service, &password_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                value.get(), nullptr, error);
    });
  }

  CredentialResult<void> remove(const std::string& email) override {
    return with_item<void>(email, [](SecretService* service, GHashTable* attributes, GError** error) {
      // False without an error when nothing matched.
      secret_service_clear_sync(service, &password_schema(), attributes, nullptr, error);
    });
  }

 private:
  // Opening a session makes the service answer, so a bus without one shows here.
  static CredentialResult<ServicePtr> connect() {
    GError* raw_error = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    const ErrorPtr error(raw_error);
    if (error || !service) {
      return CredentialStoreError{true, std::string("the Secret Service is unreachable: ") +
                                            (error ? error->message : "no service")};
    }
    return service;
  }

  // Runs `call` with the service and the attributes of `email`; an error it
  // reports through its last argument is the failure.
  template <class T, class Call>
  CredentialResult<T> with_item(const std::string& email, const Call& call) {
    std::lock_guard lock(mutex_);
    auto attributes = attributes_for(email);
    if (!attributes) return attributes.error();
    auto service = connect();
    if (!service) return service.error();
    GError* raw_error = nullptr;
    if constexpr (std::is_void_v<T>) {
      call(service->get(), attributes->get(), &raw_error);
      const ErrorPtr error(raw_error);
      if (error) return failed(error.get());
      return {};
    } else {
      T value = call(service->get(), attributes->get(), &raw_error);
      const ErrorPtr error(raw_error);
      if (error) return failed(error.get());
      return value;
    }
  }

  // Attribute values are C strings: a NUL would cut the e-mail short and
  // let two e-mails share one item.
  static CredentialResult<AttributesPtr> attributes_for(const std::string& email) {
    if (email.find('\0') != std::string::npos) {
      return CredentialStoreError{false, "an e-mail with a NUL character cannot be kept in the Secret Service"};
    }
    AttributesPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>("email"), const_cast<char*>(email.c_str()));
    return attributes;
  }

  // One call at a time: they share libsecret's one service object, and the
  // page never needs two at once.
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_secret_service_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace quorvel
