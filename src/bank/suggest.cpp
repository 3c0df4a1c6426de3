// Match suggestions for one statement line: open invoices or bills owing its amount, then the rules its text meets.
#include <algorithm>
#include <optional>

#include "bank/rules.hpp"
#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "dispatch/command.hpp"
#include "ledger/aging.hpp"
#include "store/workspace_call.hpp"
#include "util/days_between.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// One proposal for a statement line. bank_suggest builds these first from open invoices or bills
// and then from the rules, sorts them together by score and keeps the best five. For a document
// the key is its own reference, for a rule it is the account to book to; kind tells the two apart.
// The amount is the line's size in cents, without its sign.
struct Suggestion {
  std::string kind, key, label;
  int64_t amount = 0, score = 0;
  std::string why;
};

template <class V>
void fields(V& v, Suggestion& s) {
  v.req("kind", s.kind);
  v.req("key", s.key);
  v.req("label", s.label);
  v.req("amount", s.amount);
  v.req("score", s.score);
  v.req("why", s.why);
}
KELVRA_JSON_WRITER(Suggestion)

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Takes a distance in days, already without sign, and scores it in bands: 3 days give 1300, 4 give
// 1200. The lowest band, 1000, is still above the 500 a rule gets, so a document outranks any
// rule.
int64_t day_score(int64_t d) {
  if (d <= 3) return 1300;
  if (d <= 14) return 1200;
  if (d <= 45) return 1100;
  if (d <= 120) return 1025;
  return 1000;
}

// The first six characters of the party's first word, lower-cased, when
// they make at least three bytes: enough to tell a name on the line.
std::string name_piece(std::string_view party) {
  // The cut is made on code points, so it can't split a multi-byte letter.
  const std::u32string cps = kelvra::code_points(ascii_lower(kelvra::trim_white(party)));
  std::u32string word;
  for (char32_t c : cps) {
    if (kelvra::is_space_cp(c)) break;
    if (word.size() == 6) break;
    word += c;
  }
  std::string piece = kelvra::utf8_of(word);
  // The length is counted in bytes: "al" is too short to tell anything, while a single Chinese
  // character takes three bytes in UTF-8 and is enough.
  return piece.size() >= 3 ? piece : "";
}

// The order of the members matters, because the command body fills them by position.
struct SuggestArgs {
  std::string amount, date, description, memo, today;
  std::optional<AgingSpec> invoices, bills;
};

std::vector<Suggestion> bank_suggest(dispatch::Call& c, const SuggestArgs& a) {
  const int64_t a0 = cents_of(a.amount);
  if (a0 == 0) return {};
  const bool in = a0 > 0;
  // Documents are compared by size, so the sign goes here; a0 keeps it for the rules, which test
  // the direction.
  const int64_t amount = in ? a0 : (a0 == INT64_MIN ? INT64_MAX : -a0);
  std::vector<Suggestion> out;
  // Money in is looked for among invoices, money out among bills. If that spec wasn't sent, only
  // the rules are tried.
  if (const auto& spec = in ? a.invoices : a.bills) {
    // The ageing asked for this amount only: the same rows, in the same order.
    auto rows = with_db(c.state.db_here(), [&](DbInner& db) { return aged_rows(db, *spec, a.today, amount); });
    const std::string description = ascii_lower(a.description);
    for (const auto& r : rows) {
      // Only a document owing exactly this amount is offered, so a part payment brings up none.
      if (r.outstanding != amount) continue;
      const int64_t days = days_between(r.date, a.date);
      const int64_t d = days < 0 ? -days : days;
      const std::string piece = name_piece(r.party);
      const bool named = !piece.empty() && description.find(piece) != std::string::npos;
      std::string why = cents_text(amount) + " outstanding";
      if (named) why += " \u00b7 " + kelvra::trimmed(r.party) + " is on the statement line";
      why += " \u00b7 ";
      why += d == 0 ? "same day" : d == 1 ? "a day apart" : std::to_string(d) + " days apart";
      // A name on the line adds 400, more than the 300 between the best and the worst date band: a
      // named document 200 days away scores 1400 and beats an unnamed one of the same day at 1300.
      out.push_back({in ? "invoice" : "bill", r.document, r.party, amount, day_score(d) + (named ? 400 : 0), why});
    }
  }
  const BankRules rules = with_db(c.state.db_here(), [&](DbInner& db) { return bank_rules(db); });
  // The joined, lower-cased form that rule_applies expects; description and memo are searched as
  // one text.
  const std::string text = ascii_lower(a.description + " " + a.memo);
  for (const auto& r : rules.rules) {
    if (!rule_applies(r, text, a0)) continue;
    // A rule without a memo is shown by the text it looks for, so the label isn't blank.
    const std::string label = kelvra::trim_white(r.memo).empty() ? r.contains : r.memo;
    out.push_back({"rule", r.account, label, amount, 500,
        "matches your rule for \u201c" + kelvra::trimmed(r.contains) + "\u201d"});
  }
  // Equal scores are ordered by key, and the stable sort keeps equal keys in the order they were
  // added, so the same input gives the same list.
  std::stable_sort(out.begin(), out.end(),
      [](const Suggestion& x, const Suggestion& y) { return x.score != y.score ? x.score > y.score : x.key < y.key; });
  // The cut comes after the sort, so with five matching documents no rule is shown.
  if (out.size() > 5) out.resize(5);
  return out;
}

const dispatch::Register r_bank_suggest{{.name = "bank_suggest",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("txnAmount"), dispatch::arg<std::string>("txnDate"),
        dispatch::arg<std::string>("description"), dispatch::arg<std::string>("memo"),
        dispatch::opt<AgingSpec>("invoices"), dispatch::opt<AgingSpec>("bills"), dispatch::arg<std::string>("today")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Arguments are fetched by name, so their order here follows SuggestArgs and not the
      // parameter list above, where today comes last.
      SuggestArgs a{c.args.get<std::string>("txnAmount"), c.args.get<std::string>("txnDate"),
          c.args.get<std::string>("description"), c.args.get<std::string>("memo"), c.args.get<std::string>("today"),
          c.args.opt<AgingSpec>("invoices"), c.args.opt<AgingSpec>("bills")};
      return Json(bank_suggest(c, a));
    }}};

}  // namespace

}  // namespace db
