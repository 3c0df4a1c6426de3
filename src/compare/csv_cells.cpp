// Reading the shared CSV text into spans of itself in one pass, and writing that form.
#include "compare/csv_cells.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace histdiff {

namespace {

// Bytes that end a run of plain field text outside quotes. The special
// characters are all ASCII, so reading bytes reads UTF-8 text as its scalar
// values would.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> s{};
  s[static_cast<unsigned char>(',')] = s[static_cast<unsigned char>('"')] = true;
  s[static_cast<unsigned char>('\r')] = s[static_cast<unsigned char>('\n')] = true;
  return s;
}();

}  // namespace

CsvCells CsvCells::borrow(std::string_view text) {
  CsvCells c;
  c.text_ = text;
  c.read();
  return c;
}

CsvCells CsvCells::keep(std::string text) {
  CsvCells c;
  c.owned_ = std::make_unique<std::string>(std::move(text));
  c.text_ = *c.owned_;
  c.read();
  return c;
}

void CsvCells::push(bool spilled, size_t off, size_t len) {
  uint64_t v = spilled ? kSpill : 0;
  if (len < kLenMax && off <= kOffMask) {
    v |= (uint64_t{len} << kLenShift) | off;
  } else {
    v |= (kLenMax << kLenShift) | big_.size();
    big_.emplace_back(off, len);
  }
  cells_.push_back(v);
}

void CsvCells::read() {
  const std::string_view t = text_;
  const size_t n = t.size();
  starts_.assign(1, 0);
  // Sized from the first part of the text, so the lists rarely grow.
  {
    const size_t probe = std::min<size_t>(n, 1 << 16);
    size_t seps = 0, lines = 0;
    for (size_t i = 0; i < probe; ++i) {
      seps += t[i] == ',' || t[i] == '\n';
      lines += t[i] == '\n';
    }
    if (probe) {
      const double scale = static_cast<double>(n) / static_cast<double>(probe) * 1.05;
      cells_.reserve(static_cast<size_t>(static_cast<double>(seps + 1) * scale));
      starts_.reserve(static_cast<size_t>(static_cast<double>(lines + 2) * scale));
    }
  }

  // The field being built: a span of the text while it stays in one piece,
  // else the tail of spill_ from spill_at.
  size_t start = 0, len = 0, spill_at = 0;
  bool spilled = false, line = false;
  auto add = [&](size_t from, size_t to) {
    if (from == to) return;
    if (!spilled) {
      if (len == 0) {
        start = from;
        len = to - from;
        return;
      }
      if (start + len == from) {
        len += to - from;
        return;
      }
      spilled = true;
      spill_at = spill_.size();
      spill_.append(t.data() + start, len);
    }
    spill_.append(t.data() + from, to - from);
  };
  auto end_field = [&] {
    if (spilled) push(true, spill_at, spill_.size() - spill_at);
    else push(false, len ? start : 0, len);
    len = 0;
    spilled = false;
  };

  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && !kStops[static_cast<unsigned char>(t[j])]) ++j;
    if (j > i) {
      add(i, j);
      line = true;
    }
    if (j >= n) break;
    line = true;
    switch (t[j]) {
      case '\n':
        end_field();
        end_record();
        line = false;
        i = j + 1;
        break;
      case ',':
        end_field();
        i = j + 1;
        break;
      case '\r':  // dropped wherever it stands outside quotes
        i = j + 1;
        break;
      default: {  // '"': quoted until a quote not doubled
        i = j + 1;
        for (;;) {
          const void* q = i < n ? std::memchr(t.data() + i, '"', n - i) : nullptr;
          if (!q) {
            add(i, n);
            i = n;
            break;
          }
          const size_t k = static_cast<size_t>(static_cast<const char*>(q) - t.data());
          add(i, k);
          if (k + 1 < n && t[k + 1] == '"') {
            add(k, k + 1);
            i = k + 2;
            continue;
          }
          i = k + 1;
          break;
        }
      }
    }
  }
  if (line) {
    end_field();
    end_record();
  }
}

CsvCells::Writer::Writer(size_t bytes, size_t cells) : out_(std::make_unique<BigString>()) {
  out_->reserve(bytes);
  cells_.cells_.reserve(cells);
  cells_.starts_.assign(1, 0);
}

void CsvCells::Writer::cell(std::string_view s) {
  BigString& o = *out_;
  if (cells_.cells_.size() > cells_.starts_.back()) o += ',';
  const size_t special = s.find_first_of(",\"\r\n");
  if (special == std::string_view::npos) {
    cells_.push(false, o.size(), s.size());
    o += s;
    return;
  }
  o += '"';
  if (s.find('"', special) == std::string_view::npos) {
    cells_.push(false, o.size(), s.size());
    o += s;
  } else {
    cells_.push(true, cells_.spill_.size(), s.size());
    cells_.spill_ += s;
    for (char c : s) {
      if (c == '"') o += '"';
      o += c;
    }
  }
  o += '"';
}

void CsvCells::Writer::end_record() {
  *out_ += '\n';
  cells_.end_record();
}

CsvCells CsvCells::Writer::finish() && {
  cells_.written_ = std::move(out_);
  cells_.text_ = *cells_.written_;
  return std::move(cells_);
}

bool blank(std::string_view s) {
  // Unicode whitespace: ASCII blanks, NEL, NBSP and the U+2000 block's spaces.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
      ++i;
      continue;
    }
    auto at = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    size_t n = 0;
    if (at("\xC2\x85") || at("\xC2\xA0")) n = 2;
    else if (at("\xE1\x9A\x80") || at("\xE2\x80\xA8") || at("\xE2\x80\xA9") || at("\xE2\x80\xAF") ||
             at("\xE2\x81\x9F") || at("\xE3\x80\x80"))
      n = 3;
    else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
      n = 3;
    if (!n) return false;
    i += n;
  }
  return true;
}

}  // namespace histdiff
