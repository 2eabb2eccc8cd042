// Asset lookup: binary search over the keys (sorted when the table was generated), then a
// brotli decode into a buffer of the recorded size. Nothing is cached; the table is
// constant, so any thread may read it at the same time.
#include "embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace hollet::bundle {

std::optional<std::string> get_embedded_asset(const EmbeddedAssetTable& table, std::string_view key) {
  auto assets = table.assets;
  auto found = std::lower_bound(assets.begin(), assets.end(), key,
                                [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  if (found == assets.end() || found->key != key || found->key.empty()) return std::nullopt;
  std::string bytes(found->original_size, '\0');
  std::size_t size = bytes.size();
  auto result = BrotliDecoderDecompress(found->data.size(), found->data.data(), &size,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != found->original_size) return std::nullopt;
  return bytes;
}

std::span<const EmbeddedAsset> iterate_embedded_assets(const EmbeddedAssetTable& table) { return table.assets; }

std::vector<std::string> embedded_script_hashes(const EmbeddedAssetTable& table, std::string_view page_key) {
  std::vector<std::string> hashes;
  for (auto& page : table.page_hashes)
    if (page.page_key == page_key)
      for (auto& hash : page.hashes) hashes.emplace_back(hash.text);
  for (auto& hash : table.script_hashes) hashes.emplace_back(hash.text);
  return hashes;
}

std::vector<std::pair<std::string, std::size_t>> EmbeddedAssetSource::list() const {
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (auto& asset : table_.assets)
    if (!asset.key.empty()) keys.emplace_back(std::string(asset.key), asset.data.size());
  return keys;
}

}  // namespace hollet::bundle
