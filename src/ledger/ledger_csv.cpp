// The general ledger as a CSV file: the ledger's rows turned into text and written through a sibling.
#include "ledger/ledger_csv.hpp"

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "dispatch/command.hpp"
#include "import_export/text_files.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// A spreadsheet would run these as formulas.
bool formula_start(const std::string& v) {
  return !v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' || v[0] == '\r');
}

// A text cell as the page writes one: a formula's start defused with "'", then quoted when needed.
void text_cell(std::string& out, const std::string& v) {
  const bool defuse = formula_start(v);
  if (!defuse && v.find_first_of("\",\r\n") == std::string::npos) {
    out += v;
    return;
  }
  const std::string t = defuse ? "'" + v : v;
  if (t.find_first_of("\",\r\n") == std::string::npos) {
    out += t;
    return;
  }
  out += '"';
  for (char ch : t) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

void figure(std::string& out, int64_t cents, bool blank_zero) {
  if (!(blank_zero && cents == 0)) out += cents_text(cents);
}

}  // namespace

std::string general_ledger_csv(const std::vector<LedgerAccount>& accounts) {
  std::string out =
      "\xEF\xBB\xBF"
      "Date,Entry,Account,Account name,Type,Description,Raised by,Debit,Credit,Balance\r\n";
  for (const auto& a : accounts) {
    std::string head;
    text_cell(head, a.account);
    head += ',';
    text_cell(head, a.name);
    head += ',';
    text_cell(head, a.kind);
    head += ',';
    for (const auto& r : a.rows) {
      text_cell(out, r.date);
      out += ',';
      text_cell(out, r.entry);
      out += ',';
      out += head;
      text_cell(out, r.memo);
      out += ',';
      text_cell(out, r.source);
      out += ',';
      figure(out, r.debit, true);
      out += ',';
      figure(out, r.credit, true);
      out += ',';
      figure(out, r.running, false);
      out += "\r\n";
    }
  }
  return out;
}

namespace {

// As many lines of one account as one file holds; an account past it is named instead.
constexpr int64_t kFileCap = 1'000'000;

const dispatch::Register r_ledger_detail_csv{{.name = "ledger_detail_csv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<LedgerSpec>("spec"), dispatch::arg<ChartSpec>("chart"), dispatch::arg<std::string>("from"),
        dispatch::arg<std::string>("to"), dispatch::arg<std::string>("path"), dispatch::opt<std::string>("account"),
        dispatch::opt<int64_t>("perAccount")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      const std::string only = a.get_or<std::string>("account", "");
      auto accounts = with_db(c.state.db_here(), [&](DbInner& db) {
        return general_ledger(db, a.get<LedgerSpec>("spec"), a.get<ChartSpec>("chart"), a.get<std::string>("from"),
            a.get<std::string>("to"), a.get_or<int64_t>("perAccount", kFileCap));
      });
      if (!only.empty()) std::erase_if(accounts, [&](const LedgerAccount& x) { return x.account != only; });
      // Nothing is written when any account was cut: a file missing lines would pass for the whole ledger.
      Json cut = Json::array();
      int64_t rows = 0;
      for (const auto& x : accounts) {
        if (x.truncated > 0) {
          cut.push_back(std::string(kelvra::trimmed(x.account + " " + x.name)));
        }
        rows += int64_t(x.rows.size());
      }
      if (!cut.empty()) return Json{{"rows", 0}, {"cut", cut}};
      write_text_file(a.get<std::string>("path"), general_ledger_csv(accounts));
      return Json{{"rows", rows}, {"cut", cut}};
    }}};

}  // namespace

}  // namespace db
