// A workspace in a temporary data folder, with tables built straight into the
// database, driven through the dispatcher as the page drives it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "store/app_state.hpp"

// Tests name only the TableSpec fields they need; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace grid_test {

using kelvra::Json;
using Cell = std::optional<std::string>;  // nullopt is a NULL cell

struct Col {
  std::string name;
  std::string type = "text";
};

struct TableSpec {
  std::string name = "T";
  std::vector<Col> cols;
  std::vector<std::vector<Cell>> rows;
  std::vector<double> ords;   // one per row; 1, 2, 3 … when empty
  std::vector<int64_t> rids;  // one per row; 1, 2, 3 … when empty
  std::vector<db::Segment> segments;
  std::string kind = "data";
  bool with_diffs = false;          // comparison tables: a __diffs column
  std::vector<Cell> status, diffs;  // comparison tables: one per row
};

class GridWorkspace {
 public:
  GridWorkspace() {
    std::string t = "/tmp/kelvra-grid-XXXXXX";
    root_ = mkdtemp(t.data());
    state_ = std::make_unique<kelvra::AppState>(root_);
    disp_ = std::make_unique<dispatch::Dispatcher>(*state_, nullptr, 1);
  }
  ~GridWorkspace() {
    disp_.reset();
    state_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Builds the table and returns its id.
  std::string add(const TableSpec& s) {
    auto lk = state_->main_db()->lock();
    db::DbInner& d = *lk;
    uint64_t n = ++d.seq;
    bool cmp = s.kind == "comparison";
    std::string tbl = (cmp ? "c" : "t") + std::to_string(n);
    std::string ddl = "CREATE TABLE " + db::qident(tbl) + " (__rid BIGINT, __ord DOUBLE";
    if (cmp) ddl += ", __status VARCHAR";
    if (cmp && s.with_diffs) ddl += ", __diffs VARCHAR";
    for (const auto& c : s.cols) ddl += ", " + db::qident(c.name) + " VARCHAR";
    d.c().exec(ddl + ")");
    {
      duck::Appender ap(d.c(), tbl);
      for (size_t i = 0; i < s.rows.size(); ++i) {
        ap.i64(s.rids.empty() ? int64_t(i + 1) : s.rids[i]);
        ap.f64(s.ords.empty() ? double(i + 1) : s.ords[i]);
        auto cell = [&](const Cell& v) { v ? ap.text(*v) : ap.null(); };
        if (cmp) cell(s.status.at(i));
        if (cmp && s.with_diffs) cell(s.diffs.at(i));
        for (const auto& v : s.rows[i]) cell(v);
        ap.end_row();
      }
      ap.close();
    }
    db::Dataset ds;
    ds.info.id = "ds" + std::to_string(n);
    ds.info.name = s.name;
    for (const auto& c : s.cols) ds.info.columns.push_back({c.name, c.type, std::nullopt});
    ds.info.rows = s.rows.size();
    ds.info.segments = s.segments;
    ds.info.kind = s.kind;
    ds.tbl = tbl;
    d.datasets.push_back(std::move(ds));
    d.persist_meta();
    return "ds" + std::to_string(n);
  }

  // Runs SQL on the workspace connection (moving rows, changing cells).
  void sql(const std::string& text) {
    auto lk = state_->main_db()->lock();
    lk->c().exec(text);
  }
  std::string tbl(const std::string& id) {
    auto lk = state_->main_db()->lock();
    return lk->datasets[lk->idx(id)].tbl;
  }
  template <class F>
  auto with_db(F&& f) {
    auto lk = state_->main_db()->lock();
    return f(*lk);
  }

  dispatch::Outcome call(const std::string& name, const Json& args) { return disp_->call(name, args, "main"); }
  // The answer of a command that must succeed.
  Json ok(const std::string& name, const Json& args) {
    auto o = call(name, args);
    EXPECT_TRUE(o.ok) << name << ": " << o.text;
    return o.ok ? kelvra::parse_strict(o.text) : Json();
  }
  // The sentence of a command that must fail.
  std::string fail(const std::string& name, const Json& args) {
    auto o = call(name, args);
    EXPECT_FALSE(o.ok) << name << " answered " << o.text;
    return o.ok ? "" : o.text;
  }

  kelvra::AppState& state() { return *state_; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<kelvra::AppState> state_;
  std::unique_ptr<dispatch::Dispatcher> disp_;
};

// A page's rids, and each list's length, for quick checks.
inline std::vector<int64_t> rids_of(const Json& page) { return page.at("rids").get<std::vector<int64_t>>(); }

}  // namespace grid_test
