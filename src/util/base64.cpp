// Base64 with the standard alphabet: padded on writing, canonical padding and zero trailing bits on reading.
#include "util/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/error.hpp"

namespace kelvra {

void base64_append(std::string& out, std::string_view bytes) {
  size_t at = out.size();
  out.resize(at + 4 * ((bytes.size() + 2) / 3));
  // EVP_EncodeBlock takes an int length: go in slices of whole groups.
  constexpr size_t kSlice = size_t(3) << 24;
  size_t done = 0;
  while (done < bytes.size()) {
    size_t len = std::min(kSlice, bytes.size() - done);
    int w = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
        reinterpret_cast<const unsigned char*>(bytes.data() + done), static_cast<int>(len));
    at += static_cast<size_t>(w);
    done += len;
  }
}

std::string base64(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

std::string unbase64(std::string_view text, bool line_breaks) {
  static const auto table = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  size_t n = 0;  // symbols taken, line breaks not counted
  size_t pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c == '\r' || c == '\n') && line_breaks) continue;
    if (c == '=') {
      ++pad;
      ++n;
      continue;
    }
    signed char v = table[c];
    if (v < 0 || pad) throw UserError("invalid Base64: unexpected character at byte " + std::to_string(i));
    acc = (acc << 6) | static_cast<uint32_t>(v);
    ++n;
    if (n % 4 == 0) {
      out += static_cast<char>((acc >> 16) & 0xFF);
      out += static_cast<char>((acc >> 8) & 0xFF);
      out += static_cast<char>(acc & 0xFF);
      acc = 0;
    }
  }
  if (n % 4 != 0 || pad > 2) throw UserError("invalid Base64: the text is not a whole number of groups");
  if (pad) {
    // The last group held 4 - pad symbols and pad "=": its unused bits must be zero.
    uint32_t bits = acc << (6 * pad);
    if (pad == 1) {
      if (bits & 0xFF) throw UserError("invalid Base64: non-zero trailing bits");
      out += static_cast<char>((bits >> 16) & 0xFF);
      out += static_cast<char>((bits >> 8) & 0xFF);
    } else {
      if (bits & 0xFFFF) throw UserError("invalid Base64: non-zero trailing bits");
      out += static_cast<char>((bits >> 16) & 0xFF);
    }
  }
  return out;
}

}  // namespace kelvra
