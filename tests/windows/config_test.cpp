// The built-in configuration and window permissions, and the page files' content types and paths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assets/serve.hpp"
#include "support/test_paths.hpp"
#include "windows/config.hpp"
#include "windows/label.hpp"

namespace {

// Opened in binary mode so the bytes arrive unchanged, which the byte count of the description
// relies on. A file that can't be opened gives an empty string.
std::string source(const char* rel) {
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parses the configuration files of the source tree anew on each call, so the tests check what is
// really configured and not a copy.
windows::AppConfig real() {
  return windows::parse_config(source("config/kelvra.json"), source("config/permissions.json"));
}

}  // namespace

TEST(BuiltInConfig, DeclaresTheMainWindowAndIdentity) {
  auto c = real();
  EXPECT_EQ(c.identifier, "com.kelvra.app");
  EXPECT_EQ(c.product_name, "Kelvra");
  EXPECT_EQ(c.version, "1.12.0");
  EXPECT_EQ(c.main.label, "main");
  EXPECT_EQ(c.main.page, "index.html");
  EXPECT_EQ(*c.main.w, 1100);
  EXPECT_EQ(*c.main.h, 740);
  EXPECT_EQ(c.main.min_w, 720);
  EXPECT_EQ(c.main.min_h, 480);
  EXPECT_EQ(c.description.size(), 120u);  // bytes in UTF-8
  EXPECT_NE(c.csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(c.csp.find("connect-src kelvra:"), std::string::npos);
}

// Four separate refusals: a version with two parts instead of three, a main window not labelled
// "main", permissions with nothing in them, and text after the end of the JSON.
TEST(BuiltInConfig, ABrokenBuildIsRefused) {
  auto cfg = source("config/kelvra.json");
  auto perms = source("config/permissions.json");
  auto swap = [](std::string s, const std::string& a, const std::string& b) {
    return s.replace(s.find(a), a.size(), b);
  };
  EXPECT_ANY_THROW(windows::parse_config(swap(cfg, "\"1.12.0\"", "\"1.12\""), perms));
  EXPECT_ANY_THROW(windows::parse_config(swap(cfg, "\"label\": \"main\"", "\"label\": \"w-x\""), perms));
  EXPECT_ANY_THROW(windows::parse_config(cfg, "{}"));
  EXPECT_ANY_THROW(windows::parse_config(cfg + "x", perms));
}

TEST(WindowPermissions, OnlyKelvrasWindowsGetTheGrantedServices) {
  auto p = real().permissions;
  // Both the label and the service must be granted. "main" has to match whole, so "mainx" gets
  // nothing, while for other windows the prefix "w-" is enough. That is looser than the rule
  // window_open applies to new labels.
  struct Case {
    const char* label;
    const char* service;
    bool ok;
  } cases[] = {
      {"main", "clipboard:write_text", true},
      {"w-", "event:emit", true},
      {"w-anything at all", "dialog:open", true},
      {"qy-pdf", "event:listen", false},
      {"qy-pdf", "clipboard:read_text", false},
      {"mainx", "dialog:message", false},
      {"main", "process:exit", false},   // quitting goes through app_quit
      {"main", "opener:reveal", false},  // the page reveals files through commands
      {"main", "fs:read", false},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::allows(p, c.label, c.service), c.ok) << c.label << " " << c.service;
  // Asks about the label alone, without a service or the parsed permissions.
  EXPECT_TRUE(windows::granted_label("w-x"));
  EXPECT_FALSE(windows::granted_label("qy-pdf"));
}

TEST(WindowPermissions, OpensOnlyTheFourSchemes) {
  auto p = real().permissions;
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"mailto:ann@example.com", true},
      {"tel:+15551234", true},
      {"https://example.com/a?b", true},
      {"HTTP://example.com", true},
      {"file:///etc/passwd", false},
      {"kelvra://app/index.html", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"/home/ann/x.csv", false},
      {"http:/no-slashes", false},
      {"https://x\n.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::may_open(p, c.url), c.ok) << c.url;
}

TEST(AssetTypes, BytesFirstThenExtension) {
  using namespace std::string_literals;
  // The order of the rules is: an .svg path decides at once, then a known signature at the start
  // of the bytes, then the extension, and text/html when nothing matches. Rows with empty bytes
  // leave the choice to the path alone.
  struct Case {
    std::string bytes, path, type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n...."s, "kelvra-icon.png", "image/png"},
      {"\x89PNG\r\n\x1a\n...."s, "picture.txt", "image/png"},  // the bytes win
      {"wOF2...."s, "fonts/sora.woff2", "application/font-woff"},
      {"wOFF...."s, "f", "application/font-woff"},
      {"<svg xmlns=...>", "icon.svg", "image/svg+xml"},
      {"\x89PNG\r\n\x1a\n"s, "odd.svg", "image/svg+xml"},  // .svg is never sniffed
      {"export const a = 1;", "assets/index-abc.js", "text/javascript"},
      {"body{}", "a.css", "text/css"},
      {"{}", "m.json", "application/json"},
      {"a,b", "x.csv", "text/csv"},
      {"", "x.mjs", "text/javascript"},
      {"", "noext", "text/html"},
      {"", "x.unknown", "text/html"},
      {"%PDF-1.7", "doc", "application/pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::content_type(c.bytes, c.path), c.type) << c.path;
}

// Decoding works on bytes, and the UTF-8 check comes after it: %C3%A9 together make one valid
// character, while a lone %FF becomes U+FFFD, the bytes EF BF BD. A percent sign without two hex
// digits after it stays as written.
TEST(AssetPaths, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(assets::percent_decode("/a%20b%2Ejs"), "/a b.js");
  EXPECT_EQ(assets::percent_decode("/%C3%A9"), "/\xC3\xA9");
  EXPECT_EQ(assets::percent_decode("/%FFx"), "/\xEF\xBF\xBDx");
  EXPECT_EQ(assets::percent_decode("/100%"), "/100%");
  EXPECT_EQ(assets::percent_decode("/%zz"), "/%zz");
}
