// The embedded asset table against the files in ui/: every file round-trips byte for byte
// under "/" + its name, lookups are exact and case-sensitive, the page protocol ignores the
// query, and the script hashes equal an independent SHA-256 (coreutils' sha256sum).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "../support/temp_dir.h"
#include "bundle/app_context.h"
#include "bundle/embedded_assets.h"
#include "runtime/headless/headless_app.h"

namespace hollet::bundle {
namespace {

using testing::read_file;

// Compares the asset table compiled into the program with the source files on disk, read from the
// directory the build passes in as HOLLET_UI_DIR. ui_files supplies the sorted file list and
// independent_hash a second opinion on the script digests, computed outside the program. The tests
// go from the table itself (keys, contents, sizes) through exact lookup and script hashes to the
// asset resolver of an app context, where a request path is first turned into a key. Sorting
// matters throughout, as the hashes are compared in order.
const std::filesystem::path kUiDir = HOLLET_UI_DIR;

// Looks only at the top level of the directory; subdirectories and their contents are left out,
// which fits keys made of "/" and a bare file name.
std::vector<std::filesystem::path> ui_files() {
  std::vector<std::filesystem::path> files;
  for (auto& entry : std::filesystem::directory_iterator(kUiDir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no defined order. As the paths share one parent, sorting them orders
  // them by file name, and the script hash test relies on that.
  std::sort(files.begin(), files.end());
  return files;
}

// sha256sum's hex digest, decoded and written in standard padded base64.
std::string independent_hash(const std::filesystem::path& file) {
  // The quotes keep a path with spaces as one shell argument.
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // Room for 64 hex digits and a final zero. Only the digest is read; the file name that sha256sum
  // prints after it is ignored.
  char hex[65] = {};
  EXPECT_TRUE(pipe && std::fread(hex, 1, 64, pipe) == 64);
  if (pipe) ::pclose(pipe);
  std::string bytes;
  // Turns two hex digits into one byte, so 64 digits give the 32 bytes of a SHA-256 digest.
  for (int i = 0; i < 64; i += 2) bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Older bits run off the top of the 32-bit buffer without harm, because only the lowest bits
    // not yet written are still needed.
    buffer = (buffer << 8) | c;
    bits += 8;
    // Writes the oldest six bits while enough remain. Three bytes show the rhythm: 8 bits give one
    // digit and leave 2, then 10 give one and leave 4, then 12 give two and leave none.
    while (bits >= 6) {
      out += alphabet[(buffer >> (bits - 6)) & 63];
      bits -= 6;
    }
  }
  // Fills the last digit with zero bits on the right. For 32 bytes, 256 bits make 42 full digits
  // with 4 bits over, so this adds digit 43 and the padding below brings the length to 44.
  if (bits > 0) out += alphabet[(buffer << (6 - bits)) & 63];
  while (out.size() % 4) out += '=';
  // The single quotes are part of a hash source in a content-security policy. 8 characters before
  // the digest, 44 of base64 and the closing quote make the 53 checked below.
  return "'sha256-" + out + "'";
}

TEST(EmbeddedAssets, EveryFileOfTheFrontendRoundTrips) {
  auto table = embedded_assets();
  auto files = ui_files();
  // Without this, an empty directory and an empty table would agree and the comparison would prove
  // nothing.
  ASSERT_FALSE(files.empty());
  std::set<std::string> expected_keys, table_keys;
  for (auto& file : files) expected_keys.insert("/" + file.filename().string());
  for (auto& asset : iterate_embedded_assets(table)) table_keys.insert(std::string(asset.key));
  // Set equality works both ways: it catches a file missing from the table and an entry with no
  // file behind it.
  EXPECT_EQ(table_keys, expected_keys);

  std::size_t raw = 0, packed = 0;
  for (auto& file : files) {
    auto key = "/" + file.filename().string();
    auto bytes = get_embedded_asset(table, key);
    // Must stop the test here, as the next lines dereference the result.
    ASSERT_TRUE(bytes) << key;
    // Compares inside EXPECT_TRUE, so a mismatch prints the key and not the contents of both
    // files.
    EXPECT_TRUE(*bytes == read_file(file)) << key << " differs from the file";
    raw += bytes->size();
  }
  for (auto& asset : iterate_embedded_assets(table)) packed += asset.data.size();
  // Only the totals are compared, since a very small file can grow when compressed. raw adds up
  // the sizes returned by the lookup, packed the sizes as stored.
  EXPECT_LT(packed, raw) << "assets are stored compressed";
}

// The page is exactly these files; until the last of them lands the table holds the subset
// that exists, and never anything else.
const std::set<std::string> kPageKeys{"/index.html",
                                      "/simulator-window.html",
                                      "/app.js",
                                      "/bridge-contract.js",
                                      "/bridge-runtime.js",
                                      "/content-actions.js",
                                      "/diagnostics.js",
                                      "/entity-schema.js",
                                      "/friendly-errors.js",
                                      "/hud-shape.js",
                                      "/map.js",
                                      "/notification-delivery.js",
                                      "/offline-cache.js",
                                      "/quick-search-client.js",
                                      "/reset-reminders.js",
                                      "/reset-schedule.js",
                                      "/route-links.js",
                                      "/search-records.js",
                                      "/simulator-window.js",
                                      "/site-connection.js",
                                      "/state-backup.js",
                                      "/state-migrations.js",
                                      "/target-acquisition.js",
                                      "/target-goals.js",
                                      "/target-progress.js",
                                      "/target-sync.js",
                                      "/target-update-review.js",
                                      "/task-workflows.js",
                                      "/window-interaction.js",
                                      "/connection-status.css",
                                      "/map-v2.css",
                                      "/map.css",
                                      "/mission-center.css",
                                      "/p1-workflows.css",
                                      "/p2-workflows.css",
                                      "/performance.css",
                                      "/profile-switcher.css",
                                      "/reset-reminders.css",
                                      "/search-layout.css",
                                      "/search.css",
                                      "/server-settings.css",
                                      "/simulator-window.css",
                                      "/simulators.css",
                                      "/startup.css",
                                      "/styles.css",
                                      "/targets.css",
                                      "/task-deck.css",
                                      "/typography.css",
                                      "/window-size.css"};

TEST(EmbeddedAssets, HoldsOnlyThePagesOwnFiles) {
  // Guards the list above: a name entered twice would collapse in the set and lower the count.
  ASSERT_EQ(kPageKeys.size(), 49u);
  auto table = embedded_assets();
  std::size_t scripts = 0;
  for (auto& asset : iterate_embedded_assets(table)) {
    EXPECT_TRUE(kPageKeys.contains(std::string(asset.key))) << asset.key << " is not a file of the page";
    if (asset.key.ends_with(".js")) ++scripts;
  }
  // One hash per script: an unhashed script or a hash too many shows up here, without looking at
  // the hash values.
  EXPECT_EQ(table.script_hashes.size(), scripts);
  // Counts table entries and not distinct keys, so it also limits duplicates, which the membership
  // check lets through.
  EXPECT_LE(table.assets.size(), 49u);
}

// The whole page: the table holds exactly the 49 files.
TEST(EmbeddedAssets, HoldsExactlyTheFortyNineFilesOfThePage) {
  std::set<std::string> keys;
  for (auto& asset : iterate_embedded_assets(embedded_assets())) keys.insert(std::string(asset.key));
  EXPECT_EQ(keys, kPageKeys);
  // Needed beside the set comparison, because a duplicate key in the table would vanish in the
  // set.
  EXPECT_EQ(embedded_assets().assets.size(), 49u);
}

TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  auto table = embedded_assets();
  if (!std::filesystem::exists(kUiDir / "index.html")) GTEST_SKIP() << "no index.html yet";
  EXPECT_TRUE(get_embedded_asset(table, "/index.html"));
  // The table matches the whole string and tidies nothing: no added slash, no trimmed space, no
  // default page for "/". A query is not removed at this level either; asset_key_for_path does
  // that before the lookup.
  for (const char* key : {"/Index.html", "/INDEX.HTML", "index.html", "/ui/index.html", "//index.html",
                          "/index.html?v=1", "/index.html ", "/", ""})
    EXPECT_FALSE(get_embedded_asset(table, key)) << key;
}

TEST(EmbeddedAssets, ScriptHashesMatchAnIndependentDigestInNameOrder) {
  auto table = embedded_assets();
  std::vector<std::string> expected;
  // ui_files is sorted, so the expected hashes come out in file name order.
  for (auto& file : ui_files())
    if (file.extension() == ".js") expected.push_back(independent_hash(file));
  std::vector<std::string> hashes;
  for (auto& hash : table.script_hashes) {
    EXPECT_EQ(hash.kind, ScriptHashKind::Script);
    EXPECT_EQ(hash.text.size(), 53u);
    hashes.emplace_back(hash.text);
  }
  // Comparing vectors checks the order as well as the values, so a table with the right hashes in
  // another order fails.
  EXPECT_EQ(hashes, expected);
  // With no hashes belonging to single pages, the list for /index.html must equal the shared
  // script hashes, which the next line confirms.
  EXPECT_TRUE(table.page_hashes.empty());
  EXPECT_EQ(embedded_script_hashes(table, "/index.html"), expected);
}

TEST(EmbeddedAssets, ServedThroughThePageProtocolWithTheQueryIgnored) {
  if (!std::filesystem::exists(kUiDir / "app.js")) GTEST_SKIP() << "no app.js yet";
  auto context = create_app_context(embedded_assets());
  ASSERT_TRUE(context) << context.error();
  // A reference into the context, so it may be used only while context lives.
  auto& assets = *context->assets;
  auto app = assets.get(*runtime::asset_key_for_path("/app.js?v=20260906-6"));
  ASSERT_TRUE(app);
  EXPECT_EQ(*app, read_file(kUiDir / "app.js"));
  EXPECT_FALSE(assets.get(*runtime::asset_key_for_path("/App.js?v=1")));
  EXPECT_EQ(runtime::content_type_for("/app.js"), "text/javascript");
  if (std::filesystem::exists(kUiDir / "map.css")) {
    EXPECT_TRUE(assets.get("/map.css"));
  }
  // The configuration sets no content-security policy, so nothing adds one to a page.
  EXPECT_FALSE(context->config.security.csp);
  EXPECT_FALSE(context->config.security.dev_csp);
}

}  // namespace
}  // namespace hollet::bundle
