// The page's files carried inside the program: one brotli stream per file, keyed by
// "/" + file name, and the script hashes of the modules. The table only refers to constant
// data generated at build time; holding or copying it copies no asset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"

namespace hollet::bundle {

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html"
  std::span<const unsigned char> data;  // one brotli stream
  std::size_t original_size = 0;        // bytes once decompressed
};

enum class ScriptHashKind { Script, Style };

struct ScriptHash {
  ScriptHashKind kind = ScriptHashKind::Script;
  std::string_view text;  // "'sha256-...'"
};

struct PageHashes {
  std::string_view page_key;
  std::span<const ScriptHash> hashes;
};

// Sorted by key (byte order) for the lookup; script hashes sorted by file name.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const ScriptHash> script_hashes;
  std::span<const PageHashes> page_hashes;  // empty: the pages hold no inline script
};

// The program's own table, made from ui/ when the program is built.
EmbeddedAssetTable embedded_assets();

// Exact, case-sensitive lookup of the whole key; the decompressed bytes in a new buffer.
// None for a key that is not in the table (or a stream that does not decode).
std::optional<std::string> get_embedded_asset(const EmbeddedAssetTable& table, std::string_view key);
std::span<const EmbeddedAsset> iterate_embedded_assets(const EmbeddedAssetTable& table);
// The page's own hashes (none) followed by every module hash.
std::vector<std::string> embedded_script_hashes(const EmbeddedAssetTable& table, std::string_view page_key);

// The table behind the runtime's asset interface.
class EmbeddedAssetSource final : public runtime::AssetSource {
 public:
  explicit EmbeddedAssetSource(EmbeddedAssetTable table) : table_(table) {}
  std::optional<std::string> get(std::string_view key) const override { return get_embedded_asset(table_, key); }
  std::vector<std::pair<std::string, std::size_t>> list() const override;
  std::vector<std::string> script_hashes(std::string_view page_key) const override {
    return embedded_script_hashes(table_, page_key);
  }

 private:
  EmbeddedAssetTable table_;
};

}  // namespace hollet::bundle
