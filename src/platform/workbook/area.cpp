// The used area of a sheet from sparse cells, with its size limit.
#include "platform/workbook/area.hpp"

#include <algorithm>

#include "platform/workbook/workbook.hpp"
#include "util/error.hpp"

namespace workbook {

void AreaBuilder::put(uint32_t row, uint32_t col, const Cell& c) {
  if (c.kind != Cell::Kind::Empty) put_text(row, col, text_(c));
}

namespace {

constexpr uint64_t kTextFloor = uint64_t{256} << 20;
constexpr uint64_t kTextPerFileByte = 100;

}  // namespace

uint64_t text_limit(uint64_t file_bytes) {
  return std::max(kTextFloor, file_bytes > UINT64_MAX / kTextPerFileByte ? UINT64_MAX : file_bytes * kTextPerFileByte);
}

TooMuchText::TooMuchText(uint64_t limit)
    : kelvra::UserError("the sheet's cells hold more than " + std::to_string(limit >> 20) +
                        " MB of text, far more than a file of this size can honestly carry") {}

void AreaBuilder::charge(uint64_t bytes) {
  if (taken_.fetch_add(bytes) + bytes > limit_) throw TooMuchText(limit_);
}

void AreaBuilder::must_fit(uint64_t bytes) const {
  if (taken_.load() + bytes > limit_) throw TooMuchText(limit_);
}

AreaBuilder::Row& AreaBuilder::row_at(uint32_t row) {
  if (rows_.empty() || rows_.back().r != row) {
    if (!rows_.empty() && rows_.back().r > row) sorted_ = false;
    rows_.push_back(Row{row, {}});
  }
  return rows_.back();
}

void AreaBuilder::put_text(uint32_t row, uint32_t col, std::string text) {
  charge(text.size());
  put_charged(row, col, std::move(text));
}

void AreaBuilder::put_charged(uint32_t row, uint32_t col, std::string text) {
  Row& r = row_at(row);
  ++filled_;
  if (text.empty()) {
    r.empty_first = std::min(r.empty_first, col);
    r.empty_end = std::max(r.empty_end, col + 1);
    return;
  }
  // Rows tend to be as wide as the one before: one allocation, not five.
  if (r.cells.capacity() == 0) r.cells.reserve(last_width_);
  r.cells.emplace_back(col, std::move(text));
  last_width_ = std::max(last_width_, r.cells.size());
}

SheetRows AreaBuilder::finish() {
  SheetRows out;
  if (rows_.empty()) return out;
  if (!sorted_) std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.r < b.r; });
  uint32_t minc = UINT32_MAX, maxc = 0;
  auto by_col = [](const auto& a, const auto& b) { return a.first < b.first; };
  for (auto& row : rows_) {
    // Cells come in column order almost always; a sort would allocate per row.
    if (!std::is_sorted(row.cells.begin(), row.cells.end(), by_col))
      std::stable_sort(row.cells.begin(), row.cells.end(), by_col);
    if (!row.cells.empty()) {
      minc = std::min(minc, row.cells.front().first);
      maxc = std::max(maxc, row.cells.back().first);
    }
    if (row.empty_end) {
      minc = std::min(minc, row.empty_first);
      maxc = std::max(maxc, row.empty_end - 1);
    }
  }
  const uint64_t height = uint64_t(rows_.back().r) - rows_.front().r + 1;
  const uint64_t width = uint64_t(maxc) - minc + 1;
  if (height * width > 100 * filled_ + 1000000)
    throw kelvra::UserError("the sheet's used area (" + std::to_string(height) + " rows by " + std::to_string(width) +
                            " columns) is far larger than its " + std::to_string(filled_) + " filled cells");
  out.width = static_cast<size_t>(width);
  out.top = rows_.front().r;
  out.left = minc;
  out.rows.resize(static_cast<size_t>(height));
  const uint32_t top = rows_.front().r;
  for (auto& row : rows_) {
    auto& dest = out.rows[row.r - top];
    // Sorted, so the last cell gives the row's length; earlier rows at the same place come first.
    // Empty texts set the area, not a row's length: rows stay as short as their values.
    const size_t len = row.cells.empty() ? 0 : row.cells.back().first + 1 - minc;
    if (dest.size() < len) dest.resize(len);
    for (auto& [col, text] : row.cells) dest[col - minc] = std::move(text);  // of two cells at one place the later wins
    row.cells.clear();
    row.cells.shrink_to_fit();
  }
  rows_.clear();
  return out;
}

}  // namespace workbook
