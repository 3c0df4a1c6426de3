// Unpacking a page file for a request path, and the content type it is served with.
#include "assets/serve.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace assets {

// Turns a request path into the bytes of a page file and the content type to send with them. serve
// cleans up and decodes the path, then tries a few candidate keys through lookup and types the
// first hit with content_type, which looks at the leading bytes before it falls back on the
// extension. lookup finds its entry by binary search, so the table has to stay sorted by path in
// byte order. Each hit is unpacked afresh into a string the caller owns.
std::optional<std::string> lookup(const Table& table, std::string_view key) {
  const Entry* end = table.entries + table.count;
  const Entry* e = std::lower_bound(
      table.entries, end, key, [](const Entry& a, std::string_view k) { return std::string_view(a.path) < k; });
  // The search gives the first path not below the key, which may be the end or a different path,
  // so equality is checked here.
  if (e == end || std::string_view(e->path) != key) return std::nullopt;

  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  // The floor of 64 also keeps the buffer from starting empty, a size that doubling could never
  // grow.
  out.resize(std::max<size_t>(e->size, 64));  // the compressed size is the first guess
  size_t avail_in = e->size;
  const uint8_t* next_in = e->data;
  size_t written = 0;
  BrotliDecoderResult r;
  for (;;) {
    size_t avail_out = out.size() - written;
    // Worked out again each round, as the resize below may move the buffer.
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // A 100-byte stream that unpacks to 350 bytes goes through sizes 100, 200 and 400, and is
      // cut to 350 at the end.
      out.resize(out.size() * 2);
      continue;
    }
    break;
  }
  BrotliDecoderDestroyInstance(st);
  // The whole stream was handed over at once, so a decoder still wanting input means it is cut
  // short; bytes left over after a success are refused too.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  out.resize(written);
  return out;
}

namespace {

bool starts(std::string_view b, std::string_view magic, size_t at = 0) {
  // The size test comes first because substr throws when its start lies past the end; short input
  // just doesn't match.
  return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
}

std::optional<std::string> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  if (starts(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts(b, "\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts(b, "GIF87a"sv) || starts(b, "GIF89a"sv)) return "image/gif";
  // RIFF is a shared container: bytes 4 to 7 hold a length and the format's name follows at 8.
  if (starts(b, "RIFF"sv) && starts(b, "WEBP"sv, 8)) return "image/webp";
  if (starts(b, "RIFF"sv) && starts(b, "WAVE"sv, 8)) return "audio/x-wav";
  if (starts(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts(b, "wOFF"sv) || starts(b, "wOF2"sv)) return "application/font-woff";
  if (starts(b, "\x00\x01\x00\x00\x00"sv) || starts(b, "OTTO"sv)) return "application/font-sfnt";
  if (starts(b, "%PDF"sv)) return "application/pdf";
  if (starts(b, "PK\x03\x04"sv)) return "application/zip";
  if (starts(b, "\x1f\x8b"sv)) return "application/gzip";
  // The literal is split because "\x00a" would read the "a" as another hex digit.
  if (starts(b,
          "\x00"
          "asm"sv))
    return "application/wasm";
  if (starts(b, "ftyp"sv, 4)) return "video/mp4";
  if (starts(b, "ID3"sv)) return "audio/mpeg";
  if (starts(b, "OggS"sv)) return "audio/ogg";
  return std::nullopt;
}

std::string by_extension(std::string_view path) {
  auto dot = path.rfind('.');
  // Without a dot the whole path is compared, so "about" matches nothing and ends as text/html.
  // Case matters: "JS" isn't "js".
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"ico", "image/vnd.microsoft.icon"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"rtf", "application/rtf"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& [e, t] : kTypes)
    if (e == ext) return std::string(t);
  return "text/html";
}

void fix_utf8(std::string& s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    // The lead byte gives the sequence length; 0 marks a byte that can't start one, such as a
    // stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      // Refuses overlong forms, surrogates and values past U+10FFFF: C0 AF decodes to 0x2F, below
      // the 0x80 a two-byte form must reach.
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a bad byte survives; a cut-off
      // E2 82 gives two replacement marks.
      ++i;
    }
  }
  s = std::move(out);
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there, so a trailing "%4" stays as written, as does "%zz". Decoding is a
    // single pass: "%2541" becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexval(s[i + 1]), lo = hexval(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  // Has to wait until all escapes are decoded, since one character can span several, as "%C3%A9"
  // does.
  fix_utf8(out);
  return out;
}

std::string content_type(std::string_view bytes, std::string_view path) {
  if (!path.ends_with(".svg"))
    if (auto t = sniff(bytes)) return *t;
  return by_extension(path);
}

std::optional<Answer> serve(const Table& table, std::string_view request_path) {
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  // "/" is already empty here after losing its slash, so it asks for the index; "/docs/" becomes
  // "docs".
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  // A candidate that is missing or won't unpack gives way to the next. With the index as the last
  // one, an unknown path still gets the page, and nothing is returned only when that fails as
  // well.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (auto bytes = lookup(table, "/" + candidate)) {
      std::string type = content_type(*bytes, path);
      return Answer{std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace assets
