// Sheet parts cut into row blocks for worker threads, with the checks that make the cut safe.
//
// The part is head (through the <sheetData> start tag), rows, and tail (from
// </sheetData>). The head and tail are parsed together as one document and
// must hold no comment, PI, CDATA, row or cell: then every "<" in them is
// markup, so the cut points found by text are the real tags. The rows are cut
// before a "<row" tag; a cut that fell inside a comment, a CDATA section or a
// nested element leaves some block unclosed, and that block fails to parse.
// Blocks that all parse are well-formed content, so their cells are the ones
// the whole document holds, in the same order.
#include "platform/workbook/xlsx_blocks.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <string_view>
#include <thread>

namespace workbook {

namespace {

std::atomic<size_t> g_block_bytes{4u << 20};
std::atomic<uint64_t> g_taken{0};

constexpr size_t kMaxHead = 16u << 20;     // a head past this is read whole
constexpr size_t kMaxPending = 64u << 20;  // one row past this is read whole

bool tag_end_char(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '>' || ch == '/'; }

// The first "<name" at or after `from` that is followed by a tag's delimiter.
size_t find_tag(const std::string& s, std::string_view tag, size_t from) {
  for (size_t at = s.find(tag, from); at != std::string::npos; at = s.find(tag, at + 1))
    if (at + tag.size() < s.size() && tag_end_char(s[at + tag.size()])) return at;
  return std::string::npos;
}

// Only UTF-8 input: the blocks are parsed without the part's declaration.
bool plain_utf8(const std::string& head) {
  size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (i >= head.size() || head[i] != '<') return false;
  if (head.compare(i, 5, "<?xml") != 0) return true;
  const size_t end = head.find("?>", i);
  if (end == std::string::npos) return false;
  const std::string decl = head.substr(i, end - i);
  const size_t enc = decl.find("encoding");
  if (enc == std::string::npos) return true;
  const size_t q = decl.find_first_of("\"'", enc);
  if (q == std::string::npos) return false;
  const size_t q2 = decl.find(decl[q], q + 1);
  if (q2 == std::string::npos) return false;
  std::string v = decl.substr(q + 1, q2 - q - 1);
  for (auto& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return v == "utf-8";
}

// Pieces read one after another as one document.
XmlPull::Source pieces(std::vector<std::string_view> parts) {
  return [parts = std::move(parts), at = size_t(0), off = size_t(0)](char* buf, size_t len) mutable -> size_t {
    while (at < parts.size() && off == parts[at].size()) {
      ++at;
      off = 0;
    }
    if (at == parts.size()) return 0;
    const size_t n = std::min(len, parts[at].size() - off);
    std::memcpy(buf, parts[at].data() + off, n);
    off += n;
    return n;
  };
}

bool hides_markup(const XmlPull& x) {
  const int t = x.type();
  if (t == XML_READER_TYPE_COMMENT || t == XML_READER_TYPE_PROCESSING_INSTRUCTION || t == XML_READER_TYPE_CDATA)
    return true;
  const char* name = x.start_name();
  return std::strcmp(name, "row") == 0 || std::strcmp(name, "c") == 0;
}

// The namespaces in scope at <sheetData>, read from the head alone; "" when
// the head does not qualify.
bool head_namespaces(const std::string& head, std::string& out) {
  XmlPull x(pieces({head}), "head");
  while (x.next()) {
    if (hides_markup(x)) return false;
    if (x.is_start("sheetData")) {
      out = x.namespace_attrs();
      return true;
    }
  }
  return false;
}

// Head and tail as one document: well-formed, nothing that could hide a tag,
// and the sheetData start the head ends with closed at once by the tail.
bool skeleton_fits(const std::string& head, const std::string& tail) {
  XmlPull x(pieces({head, tail}), "skeleton");
  bool seen = false;
  while (x.next()) {
    if (hides_markup(x)) return false;
    if (x.is_start("sheetData") && !seen) {
      if (x.empty() || !x.next() || !x.is_end("sheetData")) return false;
      seen = true;
    }
  }
  return seen;
}

struct BlockResult {
  bool ok = false;
  std::vector<BlockCell> cells;
};

}  // namespace

void set_sheet_block_bytes(size_t bytes) { g_block_bytes = std::max<size_t>(bytes, 1); }
uint64_t sheets_read_in_blocks() { return g_taken; }

bool read_in_blocks(ZipEntry& e, const BlockParse& parse, const std::function<void(BlockCell&&)>& put) {
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw < 2) return false;
  const size_t workers = std::min(4u, hw - 1);
  const size_t block = g_block_bytes;

  std::string pending;
  std::vector<char> piece(1u << 20);
  bool eof = false;
  auto more = [&]() {
    if (eof) return false;
    const size_t n = e.read(piece.data(), piece.size());
    if (n == 0) eof = true;
    pending.append(piece.data(), n);
    return n > 0;
  };

  // The head, through the end of the <sheetData> start tag.
  size_t head_end = std::string::npos;
  for (;;) {
    const size_t at = find_tag(pending, "<sheetData", 0);
    if (at != std::string::npos) {
      char quote = 0;
      for (size_t j = at + 10; j < pending.size(); ++j) {
        const char ch = pending[j];
        if (quote) {
          if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
          quote = ch;
        } else if (ch == '>') {
          if (pending[j - 1] == '/') return false;  // no rows at all
          head_end = j + 1;
          break;
        }
      }
      if (head_end != std::string::npos) break;
    }
    if (pending.size() > kMaxHead || !more()) return false;
  }
  // Too small to be worth sharing out.
  while (pending.size() < head_end + block && more()) {
  }
  if (pending.size() < head_end + block) return false;
  const std::string head = pending.substr(0, head_end);
  pending.erase(0, head_end);
  std::string ns;
  try {
    if (!plain_utf8(head) || !head_namespaces(head, ns)) return false;
  } catch (const std::exception&) {
    return false;
  }
  const std::string open = "<sheetData" + ns + ">", close = "</sheetData>";

  std::deque<std::future<BlockResult>> flight;
  bool ok = true, first = true;
  auto take = [&]() {
    BlockResult r;
    try {
      r = flight.front().get();
    } catch (const std::exception&) {
      r.ok = false;
    }
    flight.pop_front();
    if (!r.ok) ok = false;
    if (!ok) return;
    for (auto& c : r.cells) put(std::move(c));
  };
  auto submit = [&](std::string bytes) {
    const bool is_first = first;
    first = false;
    flight.push_back(std::async(std::launch::async, [&parse, &open, &close, is_first, bytes = std::move(bytes)]() {
      BlockResult r;
      XmlPull x(pieces({open, bytes, close}), "block");
      r.ok = parse(x, is_first, r.cells);
      return r;
    }));
    while (ok && flight.size() > workers) take();
  };

  std::string tail;
  try {
    while (ok) {
      const size_t cut = find_tag(pending, "<row", block);
      if (cut != std::string::npos) {
        std::string bytes = pending.substr(0, cut);
        pending.erase(0, cut);
        // A row start past the rows' end: the tail holds what no block may.
        if (bytes.find("</sheetData") != std::string::npos) {
          ok = false;
          break;
        }
        submit(std::move(bytes));
        continue;
      }
      if (pending.size() > kMaxPending) {
        ok = false;
        break;
      }
      if (!more()) break;
    }
    if (ok) {
      const size_t end = pending.find("</sheetData");
      if (end == std::string::npos) {
        ok = false;
      } else {
        tail = pending.substr(end);
        pending.resize(end);
        submit(std::move(pending));
      }
    }
  } catch (const std::exception&) {
    // An inflation fault: the whole read meets it again and answers it.
    ok = false;
  }
  while (!flight.empty()) take();
  if (!ok) return false;
  try {
    if (!skeleton_fits(head, tail)) return false;
  } catch (const std::exception&) {
    return false;
  }
  ++g_taken;
  return true;
}

}  // namespace workbook
