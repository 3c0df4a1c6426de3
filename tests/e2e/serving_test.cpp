// The serving rules against the table compiled into the executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/serve.hpp"

namespace {

// Checks assets::lookup and assets::serve against the built-in table. lookup() takes exact
// absolute keys, while serve() also accepts encoded names, a trailing slash or a missing ".html",
// and falls back to the index page. The expected bytes come from lookup(), so the first test,
// which checks the entries themselves, underpins the others.
const assets::Table& table() { return assets::embedded(); }

// A real file of the table other than the page, for the path cases.
std::string some_asset(const char* ext) {
  // Gives the first match in table order, or an empty text when there is none, which callers must
  // check before using it.
  for (size_t i = 0; i < table().count; ++i) {
    std::string p = table().entries[i].path;
    if (p.ends_with(ext)) return p;
  }
  return {};
}

}  // namespace

TEST(EmbeddedTable, EveryEntryDecodesAndTheTableIsSorted) {
  ASSERT_GT(table().count, 0u);
  for (size_t i = 0; i < table().count; ++i) {
    std::string path = table().entries[i].path;
    EXPECT_TRUE(path.starts_with("/")) << path;
    if (i > 0) {
      // Strictly less, so a duplicate path fails as well as a wrong order.
      EXPECT_LT(std::string(table().entries[i - 1].path), path);
    }
    auto bytes = assets::lookup(table(), path);
    ASSERT_TRUE(bytes) << path;
    std::error_code ec;
    auto on_disk = std::filesystem::file_size(std::string(KELVRA_PAGE_DIR) + path, ec);
    // Sizes are compared just for entries found in the page folder; where the file can't be read
    // from disk, the entry is passed over.
    if (!ec) {
      EXPECT_EQ(bytes->size(), on_disk) << path;
    }
  }
  EXPECT_FALSE(assets::lookup(table(), "/no/such/file"));
  EXPECT_FALSE(assets::lookup(table(), "index.html"));  // keys are absolute
}

TEST(EmbeddedTable, PathCases) {
  auto page = assets::lookup(table(), "/index.html");
  ASSERT_TRUE(page);
  const std::string css = some_asset(".css");
  const std::string js = some_asset(".js");
  ASSERT_FALSE(css.empty());
  ASSERT_FALSE(js.empty());
  // Dereferences without a check, so pass it only paths known to be in the table.
  auto file = [](const std::string& p) { return *assets::lookup(table(), p); };
  std::string encoded = js;  // every character of the name percent-encoded
  {
    std::string e = "/";
    for (char c : js.substr(1)) {
      // Room for the percent sign, two hex digits and the closing NUL: "a" becomes "%61".
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      // Slashes stay as they are: "/a.js" turns into "/%61%2E%6A%73".
      e += c == '/' ? std::string("/") : std::string(buf);
    }
    encoded = e;
  }
  struct Case {
    std::string request, bytes, type;
  } cases[] = {
      {"/", *page, "text/html"}, {"", *page, "text/html"}, {"/index.html", *page, "text/html"},
      {"/index", *page, "text/html"},  // "{path}.html"
      {css + "/", file(css), "text/css"}, {encoded, file(js), "text/javascript"}, {"/no/such/page", *page, "text/html"},
      {"/assets/missing-AbCd1234.js", *page, "text/javascript"},  // the page, typed by the asked-for path
      {"/assets/missing.css", *page, "text/css"},
      {"/%2e%2e/%2e%2e/etc/passwd", *page, "text/html"},  // no way out of the table
  };
  for (const auto& c : cases) {
    auto a = assets::serve(table(), c.request);
    ASSERT_TRUE(a) << c.request;
    // Compared as a bool, so a failure names the request instead of printing two whole files.
    EXPECT_EQ(a->bytes == c.bytes, true) << c.request;
    EXPECT_EQ(a->type, c.type) << c.request;
  }
}

TEST(EmbeddedTable, BinaryFilesAreTypedFromTheirBytes) {
  auto icon = assets::serve(table(), "/kelvra-icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->type, "image/png");
  // The font is optional in the table, so its type is checked only when it is there.
  if (assets::lookup(table(), "/fonts/sora.woff2")) {
    EXPECT_EQ(assets::serve(table(), "/fonts/sora.woff2")->type, "application/font-woff");
  }
}
