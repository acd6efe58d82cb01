#pragma once
// A keychain in memory for tests: entries in a map, and a switch per operation
// that makes it fail with a chosen text.
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/secrets/secret_store.hpp"

namespace zorvane::secrets {

class MemorySecretStore final : public SecretStore {
 public:
  enum class Op : std::uint8_t { Open, Read, Write, Delete };

  MemorySecretStore();

  base::Result<std::unique_ptr<SecretEntry>, std::string> open(std::string_view name) override;

  // Every later `op` fails with `text` as the keychain layer's description;
  // nullopt makes it work again.
  void fail(Op op, std::optional<std::string> text);

  // Direct access, past the failure switches.
  std::optional<std::string> value(std::string_view name) const;
  void put(std::string name, std::string value);
  std::size_t size() const;
  // How many entries were opened so far.
  std::size_t opens() const;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::map<std::string, std::string, std::less<>> entries;
    std::array<std::optional<std::string>, 4> failures;
    std::size_t opens = 0;
  };
  class Entry;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zorvane::secrets
