// A workspace with an empty statement table, and readers of its rows and audit log, for the bank command tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace bank_test {

using kelvra::Json;

inline const std::vector<std::string> kColumns = {
    "No", "FitId", "Date", "Description", "Memo", "Amount", "Account", "State", "Matched"};

inline Json spec() {
  return {{"table", "Bank"}, {"key", "No"}, {"fitid", "FitId"}, {"posted_on", "Date"}, {"description", "Description"},
      {"memo", "Memo"}, {"amount", "Amount"}, {"account", "Account"}, {"state", "State"}, {"matched_to", "Matched"}};
}

struct BankApp : ::testing::Test {
  testing_support::TestApp app;

  std::string bank_id;

  void SetUp() override { bank_id = app.add_table("Bank", kColumns, {}); }

  // The statement table's physical name.
  std::string tbl() {
    return db::with_db(app.state->db_here(), [](db::DbInner& d) { return d.physical("Bank"); });
  }

  // Rows of a table as texts, in display order.
  std::vector<std::vector<std::string>> rows(const std::string& table = "Bank") {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      for (const auto& ds : d.datasets)
        if (ds.info.name == table) {
          std::vector<std::string> cols;
          for (const auto& c : ds.info.columns) cols.push_back(c.name);
          return d.read_all_rows(ds.tbl, cols);
        }
      return std::vector<std::vector<std::string>>{};
    });
  }
  // One column of the statement table, in display order.
  std::vector<std::string> column(const std::string& name) {
    size_t at = 0;
    while (at < kColumns.size() && kColumns[at] != name) ++at;
    std::vector<std::string> out;
    for (const auto& r : rows()) out.push_back(r.at(at));
    return out;
  }
  int64_t audits(const std::string& action) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      return d.c().query("SELECT COUNT(*) FROM __audit WHERE action = ?", {action}).i64(0, 0);
    });
  }
  std::string last_detail(const std::string& action) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto r = d.c().query("SELECT detail FROM __audit WHERE action = ? ORDER BY seq DESC LIMIT 1", {action});
      return r.rows() ? r.text(0, 0) : std::string("(none)");
    });
  }
  // Adds stored lines directly: key, bank id, date, description, amount, account, state, matched.
  void stored(const std::vector<std::vector<std::string>>& lines) {
    db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      for (const auto& l : lines)
        d.insert_row_into(
            "Bank", {{"No", l.at(0)}, {"FitId", l.at(1)}, {"Date", l.at(2)}, {"Description", l.at(3)},
                        {"Amount", l.at(4)}, {"Account", l.at(5)}, {"State", l.at(6)}, {"Matched", l.at(7)}});
    });
  }
};

}  // namespace bank_test
