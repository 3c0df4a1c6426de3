// The snapshot comparisons as the engine answers them over work tables, for texts only it can read.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "versions/snapshot_diffs.hpp"

namespace duck {
class Connection;
class Database;
}  // namespace duck

namespace db {

struct ManifestTable;

// The caller's connection, or one to a private in-memory database made when
// first asked for, so a caller that let go of its workspace never needs it.
class Engine {
 public:
  explicit Engine(duck::Connection* c = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  duck::Connection& c();

 private:
  duck::Connection* c_;
  std::unique_ptr<duck::Connection> own_;
};

// One table's counts in a snapshot diff.
struct TableCounts {
  uint64_t base_rows = 0, added = 0, removed = 0, modified = 0;
  std::vector<std::string> guarded_changed;
};

// Loads both texts into "tmpdiff_b" and "tmpdiff_h" and counts; throws what
// the load throws.
TableCounts counts_by_engine(duck::Connection& c, const std::string& base_text, const std::string& head_text,
    const ManifestTable& head, const std::vector<std::string>* guarded);
// The row review over "tmprev_b" and "tmprev_h".
TableReview review_by_engine(duck::Connection& c, const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample);
// The data lines of a text; a text the engine refuses counts 0.
uint64_t rows_by_engine(duck::Connection& c, const std::string& text);

// The whole snapshot diff with every table through the engine: what the
// quicker reading must answer alike.
WorkspaceDiff diff_snapshots_by_engine(duck::Connection& c, const sync::Snapshot& base, const sync::Snapshot& head);

// Nothing but " \t\r\n\f\v" (or nothing at all).
bool blank_text(std::string_view s);

}  // namespace db
