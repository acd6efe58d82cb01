/*
 * Finds and decompresses records of an AssetTable, which views sorted arrays it does not own, and
 * merges global and per-page CSP entries. find is a binary search, so the records must be sorted
 * by key. get decompresses the whole record on each call through brotli_decode, which succeeds
 * only on one complete stream with nothing after it.
 */
#include "native/shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace zorvane::shell {

std::optional<std::string> brotli_decode(std::string_view compressed) {
  // The unique_ptr pairs the decoder with its destroy function, so the decoder is freed on every
  // return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::size_t available_in = compressed.size();
  // A 64 KiB stack buffer is reused on each pass, and what each pass writes is appended to out.
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Runs before the result is checked; on failure the partial output is thrown away by returning
    // nullopt.
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the record is not what the packer wrote.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // The buffer was full: loop again with it emptied.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or input that ends inside the stream
  }
}

const AssetRecord* AssetTable::find(std::string_view key) const {
  // Finds the first record not less than key; the equality test below rejects a near miss.
  auto it = std::lower_bound(records_.begin(), records_.end(), key,
                             [](const AssetRecord& r, std::string_view k) { return r.key < k; });
  if (it == records_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetRecord* record = find(key);
  if (!record) return std::nullopt;
  return brotli_decode(record->data);
}

std::vector<CspEntry> AssetTable::csp_entries(std::string_view key) const {
  std::vector<CspEntry> entries(global_.begin(), global_.end());
  for (const auto& page : pages_) {
    // Every page entry with an equal key is appended, in pages_ order.
    if (page.key == key) entries.insert(entries.end(), page.entries.begin(), page.entries.end());
  }
  return entries;
}

}  // namespace zorvane::shell
