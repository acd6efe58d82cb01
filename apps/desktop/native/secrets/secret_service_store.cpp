// The Secret Service store. Every call is libsecret's synchronous form, which runs
// a private main loop on the calling thread; it must not be the UI thread.
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "base/shared_library.hpp"
#include "base/text.hpp"
#include "native/app_base/identity.hpp"
#include "native/secrets/secret_store.hpp"

namespace zorvane::secrets {

namespace {

// libsecret's functions and the few of GLib's it needs, taken from the library when the
// keychain is first opened: GLib, GIO and their dependencies stay unloaded until then.
struct Secret {
  decltype(&secret_service_get_sync) service_get_sync = nullptr;
  decltype(&secret_service_lookup_sync) service_lookup_sync = nullptr;
  decltype(&secret_service_store_sync) service_store_sync = nullptr;
  decltype(&secret_service_clear_sync) service_clear_sync = nullptr;
  decltype(&secret_attributes_build) attributes_build = nullptr;
  decltype(&secret_value_new) value_new = nullptr;
  decltype(&secret_value_get) value_get = nullptr;
  decltype(&secret_value_unref) value_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_hash_table_unref) hash_table_unref = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
};

base::Result<Secret, std::string> load_secret() {
  // The GLib functions are found through libsecret, which depends on GLib.
  const auto lib = ZV_TRY(base::SharedLibrary::open("libsecret-1.so.0"));
  Secret s;
  ZV_CHECK(lib.bind(s.service_get_sync, "secret_service_get_sync"));
  ZV_CHECK(lib.bind(s.service_lookup_sync, "secret_service_lookup_sync"));
  ZV_CHECK(lib.bind(s.service_store_sync, "secret_service_store_sync"));
  ZV_CHECK(lib.bind(s.service_clear_sync, "secret_service_clear_sync"));
  ZV_CHECK(lib.bind(s.attributes_build, "secret_attributes_build"));
  ZV_CHECK(lib.bind(s.value_new, "secret_value_new"));
  ZV_CHECK(lib.bind(s.value_get, "secret_value_get"));
  ZV_CHECK(lib.bind(s.value_unref, "secret_value_unref"));
  ZV_CHECK(lib.bind(s.error_free, "g_error_free"));
  ZV_CHECK(lib.bind(s.hash_table_unref, "g_hash_table_unref"));
  ZV_CHECK(lib.bind(s.object_unref, "g_object_unref"));
  return s;
}

const base::Result<Secret, std::string>& loaded_secret() {
  static const base::Result<Secret, std::string> loaded = load_secret();
  return loaded;
}

// The functions once loaded_secret() has succeeded: no entry is opened before that.
const Secret& secret() { return *loaded_secret(); }

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema built{};
    built.name = kAppIdentifier.data();  // a literal: NUL-terminated
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return &s;
}

// Takes the message out of `error` and frees it.
std::string take_message(GError* error, std::string_view fallback) {
  if (!error) return std::string(fallback);
  std::string text = error->message ? error->message : std::string(fallback);
  secret().error_free(error);
  return text;
}

StoreError failed(GError* error, std::string_view fallback) {
  return StoreError{StoreError::Kind::Failed, take_message(error, fallback)};
}

struct HashTableUnref {
  void operator()(GHashTable* t) const { secret().hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret().value_unref(v); }
};
using Value = std::unique_ptr<SecretValue, ValueUnref>;

struct ObjectUnref {
  void operator()(gpointer o) const { secret().object_unref(o); }
};
using Service = std::unique_ptr<SecretService, ObjectUnref>;

class ServiceEntry final : public SecretEntry {
 public:
  ServiceEntry(Service service, std::string name, std::shared_ptr<std::mutex> calls)
      : service_(std::move(service)), name_(std::move(name)), calls_(std::move(calls)) {}

  base::Result<std::string, StoreError> get() override {
    std::lock_guard lock(*calls_);
    GError* error = nullptr;
    Value value(secret().service_lookup_sync(service_.get(), schema(), attributes().get(), nullptr,
                                             &error));
    if (error) return base::err(failed(error, "lookup failed"));
    if (!value) return base::err(StoreError{StoreError::Kind::NoEntry, "no matching entry"});
    gsize length = 0;
    const gchar* bytes = secret().value_get(value.get(), &length);
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    if (!base::text::is_valid_utf8(text)) {
      return base::err(StoreError{StoreError::Kind::Failed, "the stored value is not UTF-8 text"});
    }
    return text;
  }

  base::Result<void, StoreError> set(std::string_view value) override {
    std::lock_guard lock(*calls_);
    Value stored(secret().value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::string label = "Zorvane: " + name_;
    GError* error = nullptr;
    if (!secret().service_store_sync(service_.get(), schema(), attributes().get(),
                                     SECRET_COLLECTION_DEFAULT, label.c_str(), stored.get(),
                                     nullptr, &error)) {
      return base::err(failed(error, "storing failed"));
    }
    return {};
  }

  base::Result<void, StoreError> remove() override {
    std::lock_guard lock(*calls_);
    GError* error = nullptr;
    const bool removed =
        secret().service_clear_sync(service_.get(), schema(), attributes().get(), nullptr, &error);
    if (error) return base::err(failed(error, "deleting failed"));
    if (!removed) return base::err(StoreError{StoreError::Kind::NoEntry, "no matching entry"});
    return {};
  }

 private:
  Attributes attributes() const {
    const std::string service(kAppIdentifier);
    return Attributes(secret().attributes_build(schema(), "service", service.c_str(), "account",
                                                name_.c_str(), nullptr));
  }

  Service service_;
  std::string name_;
  std::shared_ptr<std::mutex> calls_;  // one libsecret call at a time
};

// Where GLib looks for the session bus before it would launch one: the address in the
// environment (taken as given, even a wrong one), then $XDG_RUNTIME_DIR/bus when it is the
// user's own socket.
bool session_bus_named() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  const std::string socket = std::string(runtime) + "/bus";
  struct stat st {};
  return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(SessionBus bus) : bus_(bus) {}

  base::Result<std::unique_ptr<SecretEntry>, std::string> open(std::string_view name) override {
    std::lock_guard lock(*calls_);
    // Decided before libsecret loads: without a bus, GLib is never loaded at all.
    if (bus_ == SessionBus::existing_only && !session_bus_named()) {
      return base::err(std::string(kNoSessionBus));
    }
    if (const auto& loaded = loaded_secret(); !loaded) {
      return base::err("the keychain is unavailable: " + loaded.error());
    }
    GError* error = nullptr;
    // Opening a session is a round trip: it proves that a Secret Service answers.
    Service service(secret().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (!service) return base::err(take_message(error, "no Secret Service"));
    if (error) secret().error_free(error);
    return std::unique_ptr<SecretEntry>(
        std::make_unique<ServiceEntry>(std::move(service), std::string(name), calls_));
  }

 private:
  SessionBus bus_;
  std::shared_ptr<std::mutex> calls_ = std::make_shared<std::mutex>();
};

}  // namespace

std::shared_ptr<SecretStore> secret_service_store(SessionBus bus) {
  return std::make_shared<SecretServiceStore>(bus);
}

}  // namespace zorvane::secrets
