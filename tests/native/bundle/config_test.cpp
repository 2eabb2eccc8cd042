// The application context as the program builds it: identity, the one window "main",
// package information, the default icon, and the website origin shared with the page.
// Malformed configurations stop the builder with a sentence naming what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.h"
#include "bundle/app_context.h"
#include "bundle/site_config.h"

namespace hollet::bundle {
namespace {

// Parses the file afresh on every call, so a test may change its copy without touching another's.
// The path is fixed at build time; if the file cannot be opened, the parse throws on empty input
// and the calling test fails.
nlohmann::json config_document() {
  std::ifstream in(HOLLET_CONFIG_FILE);
  return nlohmann::json::parse(in);
}

TEST(AppContext, BuildsTheConfiguredApplication) {
  auto context = create_app_context(embedded_assets());
  // Dereferencing the result is valid only on success, so the test stops here and prints the
  // builder's own sentence on failure.
  ASSERT_TRUE(context) << context.error();
  auto& config = context->config;
  EXPECT_EQ(config.product_name, "Zorvel Hollet");
  EXPECT_EQ(config.version, "1.0.4");
  EXPECT_EQ(config.identifier, "app.norvessa.hollet");
  EXPECT_TRUE(config.with_global_interface);
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_FALSE(config.security.asset_protocol_enabled);

  // Guards the index below: an empty list would make windows[0] undefined, and a second window
  // would go unchecked.
  ASSERT_EQ(config.windows.size(), 1u);
  auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Zorvel Hollet");
  EXPECT_EQ(main.width, 620u);
  EXPECT_EQ(main.height, 760u);
  ASSERT_TRUE(main.min_size);
  EXPECT_EQ(*main.min_size, (runtime::PhysicalSize{540, 700}));
  EXPECT_FALSE(main.center);
  EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.shadow);
  EXPECT_TRUE(main.visible);
  EXPECT_FALSE(main.focused);
  EXPECT_FALSE(main.focusable);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.zoom_hotkeys);
  EXPECT_FALSE(main.initialization_script);

  auto& package = context->package_info;
  EXPECT_EQ(package.name, "Zorvel Hollet");
  EXPECT_EQ(package.version, (runtime::SemanticVersion{1, 0, 4, "", ""}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "A lightweight Velmora tavrin HUD");
  EXPECT_EQ(package.crate_name, "velmora-hollet");
  EXPECT_FALSE(context->app_icon);
  EXPECT_FALSE(context->tray_icon);
  EXPECT_TRUE(context->global_interface_scripts.empty());
}

// Checks the decoded pixels by sampling rather than by comparing a whole image. The size must be
// 32 * 32 * 4 = 4096 bytes before anything is indexed, because the pixel lookup has no bounds
// check of its own.
TEST(AppContext, DefaultIconIsA32PixelPadOnATransparentGround) {
  auto context = create_app_context(embedded_assets());
  ASSERT_TRUE(context);
  ASSERT_TRUE(context->default_window_icon);
  auto& icon = *context->default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Gives the first of a pixel's four bytes, with rows stored one after another. For (16, 20) that
  // is (20 * 32 + 16) * 4 = 2624; for the last pixel (31, 31) it is 4092, whose alpha at 4095 is
  // the final byte.
  auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  // The first element names std::pair so that the list's type can be deduced; the bare braces
  // after it then convert to the same type.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  auto navy = pixel(16, 20);
  EXPECT_EQ(navy[3], 255);
  // Bounds instead of exact shades: a small change of colour still passes, while swapped red and
  // blue channels would fail here or at the gold pixel, where red must be high and blue low.
  EXPECT_LT(navy[0], 40);
  EXPECT_GT(navy[2], navy[0]);
  auto gold = pixel(22, 26);
  EXPECT_GT(gold[0], 150);
  EXPECT_GT(gold[1], 100);
  EXPECT_LT(gold[2], 100);
  // Referenced in place: the same bytes on every build of the context.
  auto again = create_app_context(embedded_assets());
  // Compares addresses, not contents. The first context is still alive, so a second allocation
  // could not land on the same address; a copied icon would therefore fail even with equal bytes.
  EXPECT_EQ(again->default_window_icon->rgba.data(), icon.rgba.data());
}

TEST(AppContext, WebsiteOriginAgreesWithThePage) {
  // The constant is held against both the configuration and a literal, so changing the origin
  // means changing the configuration, the constant, this literal and the page together.
  EXPECT_EQ(kWebsiteOrigin, config_document()["websiteOrigin"].get<std::string>());
  EXPECT_EQ(kWebsiteOrigin, "https://norvessa.example");
  std::filesystem::path page = std::filesystem::path(HOLLET_UI_DIR) / "site-connection.js";
  // Skipping leaves the test here, but the two checks above have already run and still fail it if
  // they did not hold.
  if (!std::filesystem::exists(page)) GTEST_SKIP() << "ui/site-connection.js is not written yet";
  std::string source = testing::read_file(page);
  // export const WEBSITE_ORIGIN = '...';
  auto at = source.find("export const WEBSITE_ORIGIN");
  ASSERT_NE(at, std::string::npos);
  // Accepts either quote character and then looks for that same one, so the other kind may appear
  // inside the value.
  auto open = source.find_first_of("'\"", at);
  ASSERT_NE(open, std::string::npos);
  auto close = source.find(source[open], open + 1);
  ASSERT_NE(close, std::string::npos);
  // Leaves out both quotes. Counted from the marker, "export const WEBSITE_ORIGIN = '" puts the
  // opening quote at 30 and the closing one at 55, so the length is 55 - 30 - 1 = 24, that of the
  // origin.
  EXPECT_EQ(source.substr(open + 1, close - open - 1), kWebsiteOrigin);
}

// The page cannot include the generated facts, so its own copies are read and compared.
TEST(AppContext, ThePageCarriesTheConfiguredFacts) {
  const auto config = config_document();
  struct Case {
    const char* file;
    const char* marker;  // the value follows up to ';' (a constant) or '<' (an element)
    std::string expected;
  };
  // Expected values come from the configuration, with the port turned into text because the page
  // is compared as text. The last case takes the first window of the second capability, so
  // reordering either list changes what the page must contain.
  const std::vector<Case> cases{
      {"app.js", "const APP_VERSION =", config["version"].get<std::string>()},
      {"site-connection.js", "const DEFAULT_BRIDGE_PORT =", std::to_string(config["bridgePort"].get<int>())},
      {"diagnostics.js", "const DEFAULT_BRIDGE_PORT =", std::to_string(config["bridgePort"].get<int>())},
      {"index.html", "<title>", config["productName"].get<std::string>()},
      {"app.js",
       "const isSettingsWindow = currentWindowLabel ===", config["capabilities"][1]["windows"][0].get<std::string>()},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file = std::filesystem::path(HOLLET_UI_DIR) / c.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << c.file;
    // The formatter may break a long declaration after its '=': read runs of blanks as one.
    std::string source;
    for (const char ch : testing::read_file(file)) {
      const bool blank = ch == ' ' || ch == '\n';
      // Drops a blank only when the last kept character is already a space, so "A =\n    1"
      // becomes "A = 1". Markers must therefore be written with single spaces; tabs and carriage
      // returns are not folded.
      if (!blank || source.empty() || source.back() != ' ') source.push_back(blank ? ' ' : ch);
    }
    const auto at = source.find(c.marker);
    ASSERT_NE(at, std::string::npos) << c.file << ": " << c.marker;
    const auto begin = at + std::string_view(c.marker).size();
    // A quoted value ends at its closing quote, any other at ';' or '<'.
    const auto first = source.find_first_not_of(' ', begin);
    // The npos test comes first because indexing with npos would read outside the string.
    const bool quoted = first != std::string::npos && (source[first] == '\'' || source[first] == '"');
    const auto start = quoted ? first + 1 : first;
    // For "<title>Zorvel Hollet</title>" the value is unquoted and stops at the next '<', while a
    // quoted one may contain ';' or '<' without being cut short.
    const auto end = quoted ? source.find(source[first], start) : source.find_first_of(";<", start);
    std::string value = source.substr(start, end - start);
    // Removes blanks before the terminator. When nothing but blanks is left, npos + 1 wraps to 0
    // and the whole value is erased.
    value.erase(value.find_last_not_of(' ') + 1);
    EXPECT_EQ(value, c.expected) << c.file << ": " << c.marker;
  }
}

// Every case breaks one thing in an otherwise valid configuration and expects the exact sentence,
// so rewording an error in the builder must be matched here.
TEST(AppContext, MalformedConfigurationsStopTheBuilder) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    std::string error;
  };
  const std::vector<Case> cases{
      {"no product name", [](auto& c) { c.erase("productName"); }, "configuration: \"productName\" is missing"},
      {"bad version", [](auto& c) { c["version"] = "1.0"; }, "invalid version \"1.0\""},
      {"windows not a list", [](auto& c) { c["windows"] = 3; }, "configuration: \"windows\" must be a list"},
      {"width of the wrong kind", [](auto& c) { c["windows"][0]["width"] = "wide"; },
       "window \"main\": \"width\" has the wrong kind"},
      {"window without label", [](auto& c) { c["windows"][0].erase("label"); }, "window: \"label\" is missing"},
      {"unknown permission", [](auto& c) { c["capabilities"][1]["permissions"] = {"core:window:allow-fly"}; },
       "drag-capability: unknown permission \"core:window:allow-fly\""},
  };
  for (auto& c : cases) {
    // A new document for each case keeps one case's damage out of the next, so the reported error
    // can only come from the change just made.
    auto document = config_document();
    c.change(document);
    auto context = create_app_context_from(document, embedded_assets());
    // Must stop here on an unexpected success, since a result that holds a context has no error to
    // read.
    ASSERT_FALSE(context) << c.what;
    EXPECT_EQ(context.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace hollet::bundle
