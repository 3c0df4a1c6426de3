// Bank matching rules: reading, changing and forgetting them, and matching one against a statement line.
#include "bank/rules.hpp"

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

// One list of names serves reading and writing, so a rule has the same shape in the stored value,
// in the command's argument and in the reply. Renaming a key here would also change how rules
// already stored are read.
template <class V>
void fields(V& v, BankRule& r) {
  v.req("id", r.id);
  v.req("contains", r.contains);
  v.dflt("min", r.min);
  v.dflt("max", r.max);
  v.req("account", r.account);
  v.dflt("memo", r.memo);
  v.dflt("direction", r.direction);
}
KELVRA_JSON_RECORD(BankRule)

template <class V>
void fields(V& v, BankRules& r) {
  v.dflt("rules", r.rules);
}
KELVRA_JSON_RECORD(BankRules)

BankRules bank_rules(DbInner& db) {
  auto text = db.get_kv("bank_rules");
  if (!text) return {};
  // Parsing and conversion both sit inside the try, so malformed JSON and JSON of the wrong shape
  // end the same way, with an empty list instead of an error.
  try {
    return kelvra::read_as<BankRules>(kelvra::parse_strict(*text));
  } catch (const std::exception&) {
    return {};
  }
}

void save_bank_rules(DbInner& db, const BankRules& rules) { db.save_json_kv("bank_rules", Json(rules)); }

namespace {

// Changes only the bytes A to Z, so the bytes of a multi-byte UTF-8 letter pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Each test can only rule the line out; what is left at the end applies. The caller must
// lower-case the text, as only the rule's side is lowered here.
bool rule_applies(const BankRule& rule, std::string_view text, int64_t amount) {
  const std::string needle = ascii_lower(kelvra::trim_white(rule.contains));
  // An empty needle is found in any text, so without this test a blank rule would match every
  // line.
  if (needle.empty() || text.find(needle) == std::string_view::npos) return false;
  const std::string direction = ascii_lower(kelvra::trim_white(rule.direction));
  // An amount of zero passes both direction tests, and a direction other than "in" or "out" sets
  // no limit.
  if (direction == "out" && amount > 0) return false;
  if (direction == "in" && amount < 0) return false;
  // The bounds are compared with the size of the amount, so one range serves money in and money
  // out. With bounds of 1000 and 5000 cents, -2500 becomes 2500 and passes; both ends are
  // included. A bound that gives no number is skipped.
  const int64_t a = amount < 0 ? (amount == INT64_MIN ? INT64_MAX : -amount) : amount;
  if (auto lo = cents_of_number(rule.min); lo && a < *lo) return false;
  if (auto hi = cents_of_number(rule.max); hi && a > *hi) return false;
  return true;
}

namespace {

// Adds a rule or replaces the one with the same id, and returns the whole list as it now stands.
// Both checks run before anything is read or saved.
BankRules rule_set(DbInner& db, BankRule rule) {
  if (kelvra::trim_white(rule.contains).empty())
    throw kelvra::UserError("A rule needs some text to look for in the description.");
  if (kelvra::trim_white(rule.account).empty()) throw kelvra::UserError("Say which account this rule should suggest.");
  BankRules list = bank_rules(db);
  auto taken = [&](const std::string& id) {
    for (const auto& r : list.rules)
      if (r.id == id) return true;
    return false;
  };
  if (kelvra::trim_white(rule.id).empty()) {
    // From the count up, past ids a forgotten rule left in use.
    size_t n = list.rules.size() + 1;
    while (taken("r" + std::to_string(n))) ++n;
    rule.id = "r" + std::to_string(n);
  }
  bool replaced = false;
  for (auto& r : list.rules)
    if (r.id == rule.id) {
      // The rule is overwritten where it stands, so the list keeps its order. An id that no rule
      // has is appended below under that id.
      r = rule;
      replaced = true;
      break;
    }
  if (!replaced) list.rules.push_back(rule);
  save_bank_rules(db, list);
  db.audit_full("", "(bank)", "Changed a bank rule", "", std::nullopt, std::nullopt, std::nullopt);
  return list;
}

BankRules rule_forget(DbInner& db, const std::string& id) {
  BankRules list = bank_rules(db);
  // An id that matches no rule removes nothing, and the reply is then the list unchanged.
  std::erase_if(list.rules, [&](const BankRule& r) { return r.id == id; });
  save_bank_rules(db, list);
  db.audit_full("", "(bank)", "Forgot a bank rule", id, std::nullopt, std::nullopt, std::nullopt);
  return list;
}

const dispatch::Register r_bank_rules_get{{.name = "bank_rules_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [&](DbInner& db) { return Json(bank_rules(db)); }); }}};

const dispatch::Register r_bank_rule_set{{.name = "bank_rule_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BankRule>("rule")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(rule_set(db, c.args.get<BankRule>("rule"))); });
    }}};

const dispatch::Register r_bank_rule_forget{{.name = "bank_rule_forget",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(rule_forget(db, c.args.get<std::string>("id"))); });
    }}};

}  // namespace

}  // namespace db
