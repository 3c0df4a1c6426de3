// Statement import: the known lines of the account, the new lines' keys, one transaction, and the two import commands.
#include "bank/import.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "fields/series.hpp"
#include "ledger/books.hpp"
#include "ledger/specs.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/user_path.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, ImportedStatement& r) {
  v.req("added", r.added);
  v.req("skipped", r.skipped);
  v.req("unreadable", r.unreadable);
  v.req("first_date", r.first_date);
  v.req("last_date", r.last_date);
  v.req("statement_account", r.statement_account);
}
KELVRA_JSON_WRITER(ImportedStatement)

namespace {

// The key written onto the end of `out`, so a loop over many lines reuses one buffer.
void append_txn_key(std::string& out, std::string_view date, std::string_view amount, std::string_view description) {
  std::string_view a = kelvra::trim_white(amount);
  while (!a.empty() && a.front() == '+') a.remove_prefix(1);
  out += kelvra::trim_white(date);
  out += '|';
  out += a;
  out += '|';
  const size_t from = out.size();
  out += kelvra::trim_white(description);
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 'a' + 'A');
}

}  // namespace

std::string txn_key(std::string_view date, std::string_view amount, std::string_view description) {
  std::string out;
  append_txn_key(out, date, amount, description);
  return out;
}

namespace {

// Looked up by string_view, so a line's id is never copied just to be found.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// The stored lines' transaction keys, each usable once: one text holding them
// all and a list sorted by hash, so a hundred thousand keys cost two
// allocations rather than a hundred thousand.
class StoredKeys {
 public:
  void add(std::string_view key) {
    entries_.push_back({std::hash<std::string_view>{}(key), text_.size(), key.size(), false});
    text_ += key;
  }
  void seal() {
    std::sort(entries_.begin(), entries_.end(),
        [](const Entry& x, const Entry& y) { return x.hash != y.hash ? x.hash < y.hash : x.at < y.at; });
  }
  // Uses up one stored line of `key`, when one is left.
  bool take(std::string_view key) {
    const size_t h = std::hash<std::string_view>{}(key);
    auto it =
        std::lower_bound(entries_.begin(), entries_.end(), h, [](const Entry& e, size_t v) { return e.hash < v; });
    for (; it != entries_.end() && it->hash == h; ++it)
      if (!it->used && std::string_view(text_).substr(it->at, it->size) == key) {
        it->used = true;
        return true;
      }
    return false;
  }
  void reserve(size_t n) { entries_.reserve(n); }

 private:
  struct Entry {
    size_t hash, at, size;
    bool used;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

// What the account already holds: its bank ids, and the stored lines' transaction keys.
struct Known {
  std::unordered_set<std::string, TextHash, std::equal_to<>> ids;
  StoredKeys keys;
  // Keys are only asked about for lines without a bank id; a statement whose
  // every line has one needs none of them.
  bool with_keys = true;
};

Known seen_transactions(
    DbInner& db, const BankSpec& spec, const std::string& tbl, const std::string& account, bool with_keys) {
  auto text = [](const std::string& col) { return "COALESCE(CAST(" + qident(col) + " AS VARCHAR), '')"; };
  auto r = db.c().query("SELECT " + text(spec.fitid) + ", " + text(spec.posted_on) + ", " + text(spec.amount) + ", " +
                            text(spec.description) + " FROM " + qident(tbl) + " WHERE CAST(" + qident(spec.account) +
                            " AS VARCHAR) = ?",
      {account});
  Known k;
  k.with_keys = with_keys;
  if (with_keys) k.keys.reserve(r.rows());
  std::string key;
  for (size_t i = 0; i < r.rows(); ++i) {
    std::string_view id = kelvra::trim_white(r.text(i, 0));
    if (!id.empty()) k.ids.emplace(id);
    if (!with_keys) continue;
    key.clear();
    append_txn_key(key, r.text(i, 1), r.text(i, 2), r.text(i, 3));
    k.keys.add(key);
  }
  k.keys.seal();
  return k;
}

// The key the first new line takes: "" when the spec numbers nothing.
std::string first_key(DbInner& db, const BankSpec& spec, const std::string& tbl) {
  if (kelvra::trim_white(spec.key).empty()) return "";
  const std::string k = qident(spec.key);
  auto r = db.c().query("SELECT CAST(" + k + " AS VARCHAR) FROM " + qident(tbl) + " WHERE " + k + " IS NOT NULL");
  std::vector<std::string> stored;
  stored.reserve(r.rows());
  for (size_t i = 0; i < r.rows(); ++i) stored.push_back(r.text(i, 0));
  std::optional<std::string> start;
  if (!kelvra::trim_white(spec.key_first).empty()) start = spec.key_first;
  return start_of_series(stored, start);
}

}  // namespace

ImportedStatement absorb_statement(DbInner& db, const BankSpec& spec, const std::string& account,
    const std::vector<BankTxn>& lines, bool mention_unreadable) {
  if (kelvra::trim_white(account).empty()) throw kelvra::UserError("Say which of your accounts this statement is for.");
  kelvra::refuse_nul(account, "An account name");
  require_columns(db, spec.table, {spec.fitid, spec.posted_on, spec.amount, spec.description, spec.account});
  const std::string tbl = ledger_table(db, spec.table).tbl;
  const bool with_keys =
      std::any_of(lines.begin(), lines.end(), [](const BankTxn& t) { return kelvra::trim_white(t.fitid).empty(); });
  Known known = seen_transactions(db, spec, tbl, account, with_keys);
  // Read only when a line is new: a statement imported again needs none.
  std::optional<std::string> next;

  ImportedStatement out;
  std::vector<LedgerTxn::Pairs> rows;
  std::string key;
  // Each line of the statement uses up one stored line of its transaction
  // key: equal genuine lines (two equal fares a day) are skipped only as far
  // as the account holds them.
  for (const auto& t : lines) {
    if (t.posted_on.empty() || kelvra::trim_white(t.amount).empty() || !cents_or_null(t.amount)) {
      ++out.unreadable;
      continue;
    }
    const std::string_view id = kelvra::trim_white(t.fitid);
    bool held = false;
    if (known.with_keys) {
      key.clear();
      append_txn_key(key, t.posted_on, t.amount, t.description);
      held = known.keys.take(key);
    }
    bool present = held;
    if (!id.empty()) {
      present = known.ids.find(id) != known.ids.end();
      if (!present) known.ids.emplace(id);
    }
    if (present) {
      ++out.skipped;
      continue;
    }
    if (!next) next = first_key(db, spec, tbl);
    std::string line_key = *next;
    if (!next->empty()) next = next_in_series({*next});
    rows.push_back({{spec.key, std::move(line_key)}, {spec.fitid, t.fitid}, {spec.posted_on, t.posted_on},
        {spec.description, t.description}, {spec.memo, t.memo}, {spec.amount, t.amount}, {spec.account, account},
        {spec.state, "Unmatched"}});
    if (out.first_date.empty() || t.posted_on < out.first_date) out.first_date = t.posted_on;
    if (t.posted_on > out.last_date) out.last_date = t.posted_on;
    ++out.added;
  }

  std::string detail = account + " \u00b7 " + std::to_string(out.added) + " added \u00b7 " +
                       std::to_string(out.skipped) + " already here";
  if (mention_unreadable && out.unreadable > 0) detail += " \u00b7 " + std::to_string(out.unreadable) + " unreadable";
  LedgerTxn txn(db);
  txn.append(spec.table, rows);
  txn.step("bank.lines");
  txn.audit(spec.table, "Imported a statement", detail);
  txn.step("bank.imported");
  txn.commit();
  return out;
}

namespace {

const dispatch::Register r_bank_import_csv{{.name = "bank_import_csv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::vector<std::vector<std::string>>>("rows"),
        dispatch::arg<CsvMap>("map"), dispatch::arg<std::string>("account")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Parsed before the workspace is locked.
      auto lines = parse_bank_csv(c.args.get<std::vector<std::vector<std::string>>>("rows"), c.args.get<CsvMap>("map"));
      return with_here(c, [&](DbInner& db) {
        return Json(
            absorb_statement(db, c.args.get<BankSpec>("spec"), c.args.get<std::string>("account"), lines, false));
      });
    }}};

const dispatch::Register r_bank_import_ofx{{.name = "bank_import_ofx",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::string>("path"),
        dispatch::arg<std::string>("account")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      Statement st = parse_ofx(read_statement_file(c.args.get<std::string>("path")));
      return with_here(c, [&](DbInner& db) {
        ImportedStatement r = absorb_statement(
            db, c.args.get<BankSpec>("spec"), c.args.get<std::string>("account"), st.transactions, true);
        r.statement_account = st.account;
        return Json(r);
      });
    }}};

}  // namespace

}  // namespace db
