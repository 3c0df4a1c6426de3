// Guarded columns ("guarded" in __kv) and sensitive masking.
#include "fields/masking.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "dispatch/command.hpp"
#include "util/white_space.hpp"
#include "util/json_record.hpp"
#include "fields/fields.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, Guarded& g) {
  v.dflt("columns", g.columns);
}
KELVRA_JSON_RECORD(Guarded)

Guarded read_guarded_text(std::string_view text) {
  return kelvra::read_as<Guarded>(kelvra::parse_strict(text, {"columns"}));
}

Guarded merge_guarded(const Guarded& local, const Guarded& incoming) {
  Guarded out = local;
  for (const auto& [table, cols] : incoming.columns) {
    auto& list = out.columns[table];
    // Adds a name only where the list lacks it, so local columns keep their order and new ones
    // follow.
    for (const auto& c : cols) toggle_name(list, c, true);
  }
  return out;
}

std::string mask_sensitive(std::string_view value) {
  // Trimmed before counting, so surrounding white space never uses up the four places: " 12345 "
  // becomes "•••• 2345", while " 1234 " becomes "••••".
  std::string_view v = kelvra::trim_white(value);
  if (v.empty()) return "";
  // Four characters or fewer are hidden entirely, since their tail would be the whole value. The
  // count is in characters, not bytes.
  if (kelvra::utf8_length(v) <= 4) return "••••";
  return "•••• " + std::string(kelvra::utf8_tail(v, 4));
}

std::string masked_select(std::string_view column) {
  std::string q = qident(column);
  // The same white space the in-memory mask trims (util/white_space), not only
  // spaces, so a value like "\nabcd" never shows whole.
  static const std::string ws =
      "[\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
      "\\x{205F}\\x{3000}]";
  // The value as text with both ends trimmed. The pattern matches either end, and without 'g' only
  // the first match would be removed, leaving white space at the other.
  std::string t = "regexp_replace(CAST(" + q + " AS VARCHAR), '^" + ws + "+|" + ws + "+$', '', 'g')";
  // Follows mask_sensitive case by case: NULL or blank gives '', more than four characters give
  // the dots and the last four, the rest only dots. Length and tail are taken from the trimmed
  // text, so both must use the same expression.
  return "CASE WHEN " + q + " IS NULL OR " + t + " = '' THEN '' WHEN length(" + t + ") > 4 THEN '•••• ' || right(" + t +
         ", 4) ELSE '••••' END AS " + q;
}

Guarded DbInner::guarded() {
  auto got = get_kv_checked("guarded");
  if (!got.present()) return {};
  try {
    return read_guarded_text(got.text);
  } catch (const std::exception&) {
    return {};
  }
}

Guarded DbInner::guarded_for_change() {
  auto text = setting_for_change(*this, "guarded", "guarded-column settings");
  if (!text) return {};
  try {
    return read_guarded_text(*text);
  } catch (const std::exception&) {
    // Has to leave by throwing, as there is no value to return after it. An unreadable record is
    // therefore never overwritten by a change that started from empty settings.
    set_aside_unreadable(*this, "guarded", "guarded-column settings", *text);
  }
}

void DbInner::save_guarded(const Guarded& g) { save_json_kv("guarded", Json(g)); }

std::set<std::string> DbInner::sensitive_columns(const std::string& table) {
  // Sensitive columns come from the field definitions and have nothing to do with the guarded
  // setting.
  return sensitive_columns_of(fields().defs, table);
}

std::set<std::string> sensitive_columns(DbInner& db, const std::string& table) { return db.sensitive_columns(table); }

namespace {

const dispatch::Register r_guarded_get{{.name = "guarded_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(with_db(c.state.db_here(), [](DbInner& db) { return db.guarded(); }));
    }}};

const dispatch::Register r_guarded_set{{.name = "guarded_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column"), dispatch::arg<bool>("on")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const auto& column = c.args.get<std::string>("column");
      bool on = c.args.get<bool>("on");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        // Reading, changing and saving happen inside one with_db call, and the answer is the
        // settings as saved.
        Guarded g = db.guarded_for_change();
        // Indexing creates a list for a table that had none, even when the switch is off.
        toggle_name(g.columns[table], column, on);
        // Removes such an empty list, and one whose last column was just switched off, before it
        // would be stored.
        drop_empty(g.columns);
        db.save_guarded(g);
        return g;
      }));
    }}};

}  // namespace

}  // namespace db
