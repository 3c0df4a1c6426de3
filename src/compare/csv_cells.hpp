// A CSV text in the shared dialect read once: the text kept whole, each cell a span of it, and the writer of that form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/big_alloc.hpp"

namespace histdiff {

// Records of cells over one text. A cell the text holds in one piece (nearly
// all of them) is a span of the text itself; one it does not (a doubled
// quote, a dropped CR, a quote opening mid-field) is unescaped once into a
// side buffer. Moving keeps every span valid; copies are not made.
class CsvCells {
 public:
  CsvCells() = default;
  CsvCells(CsvCells&&) = default;
  CsvCells& operator=(CsvCells&&) = default;
  CsvCells(const CsvCells&) = delete;
  CsvCells& operator=(const CsvCells&) = delete;

  // Reads a text the caller keeps alive for as long as this lives.
  static CsvCells borrow(std::string_view text);
  // Reads a text and keeps it.
  static CsvCells keep(std::string text);

  size_t records() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  size_t width(size_t r) const { return starts_[r + 1] - starts_[r]; }
  // The record's c-th cell, or the empty text past its end.
  std::string_view cell(size_t r, size_t c) const {
    return c < width(r) ? span(cells_[starts_[r] + c]) : std::string_view();
  }
  // The text read (or, for a written form, the text written).
  std::string_view text() const { return text_; }

  // Writes records in the shared dialect (quoted only when a cell holds a
  // comma, a double quote, CR or LF; every line ends with LF) and reads them
  // back from what it wrote without a second pass.
  class Writer;

 private:
  static constexpr uint64_t kSpill = uint64_t{1} << 63;
  static constexpr int kLenShift = 39;
  static constexpr uint64_t kOffMask = (uint64_t{1} << kLenShift) - 1;
  static constexpr uint64_t kLenMax = (uint64_t{1} << 24) - 1;  // also marks a span kept in big_

  void read();
  void push(bool spilled, size_t off, size_t len);
  void end_record() { starts_.push_back(cells_.size()); }
  std::string_view span(uint64_t v) const {
    const std::string_view from = (v & kSpill) ? std::string_view(spill_) : text_;
    const uint64_t len = (v >> kLenShift) & kLenMax;
    if (len != kLenMax) return from.substr(v & kOffMask, len);
    const auto& [off, n] = big_[v & kOffMask];
    return from.substr(off, n);
  }

  std::unique_ptr<std::string> owned_;
  std::unique_ptr<BigString> written_;
  std::string_view text_;
  std::string spill_;
  BigVector<uint64_t> cells_;                       // bit 63 side buffer, 24 bits length, 39 bits offset
  std::vector<std::pair<uint64_t, uint64_t>> big_;  // spans too long or too far in to pack
  BigVector<size_t> starts_;                        // each record's first cell, then the end
};

class CsvCells::Writer {
 public:
  // Room for about that many bytes and cells is taken up front.
  explicit Writer(size_t bytes = 0, size_t cells = 0);
  void cell(std::string_view s);
  void end_record();
  CsvCells finish() &&;

 private:
  std::unique_ptr<BigString> out_;
  CsvCells cells_;
};

// True when s holds nothing but Unicode white space (the empty text included).
bool blank(std::string_view s);

}  // namespace histdiff
