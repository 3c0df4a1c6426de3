// The page's files, compiled into the executable as Brotli streams, and how a
// requested path finds one. The table itself is generated at build time.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace assets {

struct Entry {
  const char* path;  // absolute, "/index.html"
  const unsigned char* data;
  size_t size;
};

struct Table {
  const Entry* entries;  // sorted by path, byte order
  size_t count;
};

// The decompressed bytes of an exact path; nothing when missing or undecodable.
std::optional<std::string> lookup(const Table& table, std::string_view key);

struct Answer {
  std::string bytes;
  std::string type;
};

// One request of the page's origin: trailing "/" dropped, percent-decoded, then
// the path, "{path}.html", "{path}/index.html" and finally the page itself.
std::optional<Answer> serve(const Table& table, std::string_view request_path);

// Typed from the bytes first (not for ".svg"), else from the path's extension.
std::string content_type(std::string_view bytes, std::string_view path);

// Invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view s);

// The generated table of the built page (linked into the executable only).
const Table& embedded();

}  // namespace assets
