/*
 * Keeps each password as a generic-password item in the macOS keychain, identified by a fixed
 * service name and the e-mail. Each operation builds a fresh query dictionary, adds what it needs
 * and hands it to one or two Security calls. Objects from Create and Copy functions go into an
 * owner that releases them on every return path, and unexpected statuses become error texts.
 */
#include <Security/Security.h>

#include "platform/credential_store.h"

namespace quorvel {
namespace {

// Releases a Core Foundation object it owns.
class CfOwned {
 public:
  // Takes over one reference, as Create and Copy functions return. A borrowed object must not be
  // passed in, since it would be released once too often.
  explicit CfOwned(CFTypeRef ref) : ref_(ref) {}
  ~CfOwned() {
    // CFRelease must not be given null, which failed creations and empty lookups leave here.
    if (ref_ != nullptr) CFRelease(ref_);
  }
  CfOwned(const CfOwned&) = delete;
  CfOwned& operator=(const CfOwned&) = delete;
  CFTypeRef get() const { return ref_; }

 private:
  CFTypeRef ref_;
};

CFStringRef utf8_string(const std::string& text) {
  // Gives null when the bytes are not valid UTF-8; otherwise the caller owns the string.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

CredentialStoreError keychain_error(OSStatus status) {
  std::string text = "Keychain Services error " + std::to_string(status);
  const CfOwned message(SecCopyErrorMessageString(status, nullptr));
  char buffer[512];
  // When there is no message, or it does not fit the buffer, the text keeps just the status
  // number.
  if (message.get() != nullptr &&
      CFStringGetCString(static_cast<CFStringRef>(message.get()), buffer, sizeof buffer, kCFStringEncodingUTF8)) {
    text += ": " + std::string(buffer);
  }
  return {status == errSecNotAvailable, text};
}

// The generic-password item of this application for one account; null when
// the e-mail cannot be made a string.
CFMutableDictionaryRef item_query(const std::string& email) {
  const CfOwned account(utf8_string(email));
  if (account.get() == nullptr) return nullptr;
  CFMutableDictionaryRef query =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(query, kSecClass, kSecClassGenericPassword);
  CFDictionarySetValue(query, kSecAttrService, CFSTR("com.quorvel.desktop"));
  // The dictionary's value callbacks retain the account string, so it outlives the local owner
  // that releases it on return.
  CFDictionarySetValue(query, kSecAttrAccount, account.get());
  return query;
}

const CredentialStoreError kUnusableEmail{false, "the e-mail is not valid UTF-8"};

class KeychainStore : public CredentialStore {
 public:
  std::string_view name() const override { return "keychain"; }

  CredentialResult<std::optional<std::string>> get(const std::string& email) override {
    const CfOwned query(item_query(email));
    if (query.get() == nullptr) return kUnusableEmail;
    // The cast removes only the const that CFTypeRef adds; item_query created this dictionary as
    // mutable.
    auto* dictionary = static_cast<CFMutableDictionaryRef>(const_cast<void*>(query.get()));
    CFDictionarySetValue(dictionary, kSecReturnData, kCFBooleanTrue);
    // With one match and only its data asked for, the result is a single CFData, which the cast
    // below relies on.
    CFDictionarySetValue(dictionary, kSecMatchLimit, kSecMatchLimitOne);
    CFTypeRef found = nullptr;
    const OSStatus status = SecItemCopyMatching(dictionary, &found);
    // Owned before the status is looked at, so the early returns release it too.
    const CfOwned data(found);
    if (status == errSecItemNotFound) return std::optional<std::string>{};
    if (status != errSecSuccess) return keychain_error(status);
    const auto bytes = static_cast<CFDataRef>(data.get());
    // Copied by length, so zero bytes inside a password survive, and the copy is made before the
    // data is released.
    return std::optional<std::string>{
        std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)), static_cast<std::size_t>(CFDataGetLength(bytes)))};
  }

  CredentialResult<void> save(const std::string& email, const std::string& password) override {
    const CfOwned query(item_query(email));
    if (query.get() == nullptr) return kUnusableEmail;
    auto* dictionary = static_cast<CFMutableDictionaryRef>(const_cast<void*>(query.get()));
    const CfOwned secret(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(password.data()),
                                      static_cast<CFIndex>(password.size())));
    const CfOwned update(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks));
    auto* changes = static_cast<CFMutableDictionaryRef>(const_cast<void*>(update.get()));
    CFDictionarySetValue(changes, kSecValueData, secret.get());
    // Updating comes first because adding an item that already exists fails as a duplicate. Only
    // when nothing is found does the same query, with the password put in, serve as the new item's
    // attributes.
    OSStatus status = SecItemUpdate(dictionary, changes);
    if (status == errSecItemNotFound) {
      CFDictionarySetValue(dictionary, kSecValueData, secret.get());
      status = SecItemAdd(dictionary, nullptr);
    }
    if (status != errSecSuccess) return keychain_error(status);
    return {};
  }

  CredentialResult<void> remove(const std::string& email) override {
    const CfOwned query(item_query(email));
    if (query.get() == nullptr) return kUnusableEmail;
    const OSStatus status = SecItemDelete(static_cast<CFDictionaryRef>(query.get()));
    if (status != errSecSuccess && status != errSecItemNotFound) return keychain_error(status);
    return {};
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_keychain_credential_store() { return std::make_unique<KeychainStore>(); }

}  // namespace quorvel
