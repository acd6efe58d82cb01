// libFuzzer: key and signature texts from outside are read without crashing, and a signature
// made by no one is never accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/shell/updater/minisign.hpp"

using namespace zorvane::shell::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte says where the key text ends and the signature text begins; the signed data
  // is the whole input.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = 1 + data[0] % size;
  const std::string_view key_text = input.substr(1, cut - 1);
  const std::string_view signature = input.substr(cut);

  auto key = read_public_key(key_text);
  if (!key && key.error().empty()) std::abort();
  if (key) {
    auto checked = verify_signature(input, *key, signature);
    if (!checked && checked.error().empty()) std::abort();
  }
  // A key nobody holds the secret half of: nothing may pass.
  PublicKey nobody;
  nobody.key.fill(0x5a);
  if (verify_signature(input, nobody, signature)) std::abort();
  return 0;
}
