// Reading a table's rows for the sheet writer a few chunks ahead, on a thread of their own.
#include "import_export/sheet_rows.hpp"

#include "db/text_rows.hpp"
#include "import_export/workbook_file.hpp"

namespace db {

namespace {

// A chunk ends at whichever limit comes first. Several wait, so a reader
// thread that a busy machine holds back for a while does not stall the writer.
constexpr size_t kChunkRows = 16384, kChunkCells = 32768, kChunkText = size_t{2} << 20;
// One being written, one being filled, six waiting.
constexpr size_t kChunks = 8;

}  // namespace

SheetRows::SheetRows(duck::Connection& c, std::string sql, std::vector<bool> numeric) : numeric_(std::move(numeric)) {
  for (size_t i = 0; i < kChunks; ++i) spare_.push_back(std::make_unique<SheetChunk>());
  reader_ = std::thread([this, &c, sql = std::move(sql)] { read(c, sql); });
}

SheetRows::~SheetRows() {
  {
    std::lock_guard l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  reader_.join();
}

void SheetRows::read(duck::Connection& c, const std::string& sql) {
  std::exception_ptr e;
  try {
    fill(c, sql);
  } catch (...) {
    e = std::current_exception();
  }
  {
    std::lock_guard l(mu_);
    error_ = e;
    done_ = true;
  }
  cv_.notify_all();
}

void SheetRows::fill(duck::Connection& c, const std::string& sql) {
  TextRows rows(c, sql);
  const size_t ncol = numeric_.size();
  std::unique_ptr<SheetChunk> ch;
  auto hand_over = [&] {
    {
      std::lock_guard l(mu_);
      ready_.push_back(std::move(ch));
    }
    cv_.notify_all();
  };
  std::string text;
  try {
    for (bool more = rows.next(); more;) {
      {
        std::unique_lock l(mu_);
        cv_.wait(l, [&] { return stop_ || !spare_.empty(); });
        if (stop_) return;
        ch = std::move(spare_.front());
        spare_.pop_front();
      }
      ch->row_end.clear();
      ch->cells.clear();
      ch->texts.clear();
      for (; more && ch->row_end.size() < kChunkRows && ch->cells.size() < kChunkCells && ch->texts.size() < kChunkText;
           more = rows.next()) {
        for (size_t col = 0; col < ncol; ++col) {
          const auto v = rows.get(col);
          if (!v || v->empty()) continue;
          SheetCell cell{static_cast<uint32_t>(col), false, 0, ch->texts.size()};
          text.assign(v->data(), v->size());
          if (numeric_[col] && writes_as_number(text, cell.value)) {
            cell.number = true;
          } else {
            if (text.find("_x") == std::string::npos) ch->texts += text;
            else ch->texts += escape_x_literals(text);
            ch->texts.push_back('\0');
          }
          ch->cells.push_back(cell);
        }
        ch->row_end.push_back(ch->cells.size());
      }
      hand_over();
    }
  } catch (...) {
    // The rows read before a failure still go first, so the writer meets its
    // own faults in the order it always did.
    if (ch && !ch->row_end.empty()) hand_over();
    throw;
  }
}

const SheetChunk* SheetRows::next() {
  std::unique_lock l(mu_);
  if (taken_) {
    spare_.push_back(std::move(taken_));
    cv_.notify_all();
  }
  cv_.wait(l, [&] { return !ready_.empty() || done_; });
  if (!ready_.empty()) {
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    return taken_.get();
  }
  if (error_) std::rethrow_exception(error_);
  return nullptr;
}

}  // namespace db
