// Writing a workspace out as files: table file names, the manifest's records, audit lines and recovery entries.
#include "versions/files_form.hpp"

#include <set>

#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "organise/tab_groups.hpp"
#include "queries/page_types.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "settings/business.hpp"
#include "team/hooks.hpp"
#include "util/unicode.hpp"
#include "versions/stable_json.hpp"

namespace db {

using kelvra::Json;

// Works on code points, so a letter outside ASCII counts as one dropped character and not as
// several bytes. "Äpfel & Birnen 2024" becomes "_pfel_birnen_2024" and, once trimmed,
// "pfel_birnen_2024".
std::string slugify(const std::string& name) {
  std::string out;
  for (char32_t cp : kelvra::code_points(kelvra::lower_text(name))) {
    const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
    if (keep) out += static_cast<char>(cp);
    else if (out.empty() || out.back() != '_') out += '_';
  }
  const size_t b = out.find_first_not_of('_');
  // A name without any ASCII letter or digit leaves nothing; workspace_to_files_only then uses
  // "table".
  if (b == std::string::npos) return "";
  return out.substr(b, out.find_last_not_of('_') - b + 1);
}

namespace {

// The stored tab groups with table names for ids; nothing when the stored
// value cannot be read. No row reads as no groups.
std::optional<Json> tab_groups_by_name(DbInner& db, const std::map<std::string, std::string>& names) {
  // A failed read and an absent row are kept apart: failure returns nothing, so the manifest gets
  // no "tab_groups" key, while absence goes on with the default groups. Treating both alike would
  // export a read error as "no groups".
  KvRead got = db.get_kv_checked("tab_groups");
  if (got.failed()) return std::nullopt;
  TabGroups groups;
  if (got.present()) {
    try {
      groups = read_tab_groups_text(got.text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // Ids mean something only inside this workspace, so the files carry names. An id without a
  // dataset is left out of the list, and the order of the rest stays.
  auto to_names = [&](std::vector<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& i : ids)
      if (auto n = names.find(i); n != names.end()) out.push_back(n->second);
    ids = std::move(out);
  };
  for (auto& g : groups.groups) {
    to_names(g.tables);
    to_names(g.seeded);
  }
  return Json(groups);
}

// Each key stands alone: one that is not stored or does not parse is left out of the object, and
// the others still go in.
Json settings_object(DbInner& db) {
  Json s = Json::object();
  for (const char* key :
      {"doc_templates", "quote_templates", "crm_settings", "grown_known", "bank_rules", "period_lock"}) {
    auto text = db.get_kv(key);
    if (!text) continue;
    try {
      s[key] = Json::parse(*text);
    } catch (const std::exception&) {
    }
  }
  return s;
}

Json json_or_empty_list(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return Json::array();
  }
}

}  // namespace

std::vector<sync::RepoFile> workspace_to_files_only(
    DbInner& db, const std::vector<std::string>& subset, const std::function<std::string(const Dataset&)>& table_text) {
  std::vector<sync::RepoFile> files;
  Json entries = Json::array();
  std::set<std::string> used;
  // An empty subset means every data table, so the set is only consulted when it holds something.
  // A listed name that no table has is passed over without an error.
  const std::set<std::string> wanted(subset.begin(), subset.end());
  for (const Dataset& d : db.datasets) {
    if (d.info.kind != "data") continue;
    if (!wanted.empty() && !wanted.count(d.info.name)) continue;
    std::string slug = slugify(d.info.name);
    if (slug.empty()) slug = "table";
    std::string file = slug + ".csv";
    // Different names can share a slug: "Q1 Sales" and "Q1-Sales" both give "q1_sales", so the
    // first in dataset order gets "q1_sales.csv" and the second "q1_sales_2.csv". Numbered names
    // are checked against the set as well, since another table's own slug may already have taken
    // one. The suffix thus depends on dataset order, and readers must go by the manifest's "file"
    // value.
    for (int n = 2; used.count(file); ++n) file = slug + "_" + std::to_string(n) + ".csv";
    used.insert(file);
    files.push_back({"kelvra/tables/" + file, table_text ? table_text(d) : db.table_to_csv(d)});
    Json e = Json::object();
    e["name"] = d.info.name;
    e["file"] = file;
    e["columns"] = d.info.columns;
    e["segments"] = d.info.segments;
    // The workspace keeps closed tables by id; here that becomes a flag on the table's entry,
    // because no id is written there.
    e["closed"] = db.closed.count(d.info.id) > 0;
    entries.push_back(std::move(e));
  }

  Json m = Json::object();
  m["format"] = "kelvra";
  m["version"] = 1;
  m["tables"] = std::move(entries);
  m["workspace"] = db.workspace_name;
  m["guarded"] = db.guarded();
  m["locks"] = db.locks();
  m["relationships"] = relationships(db);
  // Bindings keep their tables in a std::map: byte order of name.
  m["bindings"] = db.bindings();
  m["fields"] = db.fields();
  m["views"] = db.views();
  m["business"] = business(db);
  m["team"] = team_on(db);
  // Only a full export carries tab groups and settings; with a subset both keys are missing from
  // the manifest. The name map covers datasets of every kind, not just the "data" ones written as
  // files.
  if (subset.empty()) {
    std::map<std::string, std::string> names;
    for (const Dataset& d : db.datasets) names[d.info.id] = d.info.name;
    if (auto groups = tab_groups_by_name(db, names)) m["tab_groups"] = std::move(*groups);
    m["settings"] = settings_object(db);
  }
  files.push_back({"kelvra/kelvra.json", stable_dump(m)});
  files.push_back({".kelvra-audit/" + db.install_id + ".jsonl", export_local_audit_jsonl(db)});
  for (auto& f : local_recovery_files(db)) files.push_back(std::move(f));
  return files;
}

std::string export_local_audit_jsonl(DbInner& db) {
  // The ":" after the install id keeps one id from matching another that begins with it: "ab:"
  // does not match "abc:7".
  auto r = db.c().query(
      "SELECT uid, seq, ts, actor, dsid, tname, action, detail, rid, col FROM __audit WHERE starts_with(uid, ?) "
      "ORDER BY seq",
      {db.install_id + ":"});
  std::string out;
  for (size_t i = 0; i < r.rows(); ++i) {
    // Only rid and col may be NULL, and they are written as JSON null. A NULL in any other column
    // drops the row, so every line written has all its texts and a seq.
    bool readable = !r.is_null(i, 1);
    for (size_t c : {0, 2, 3, 4, 5, 6, 7})
      if (r.is_null(i, c)) readable = false;
    if (!readable) continue;
    Json o = Json::object();
    o["uid"] = r.text(i, 0);
    o["seq"] = r.i64(i, 1);
    o["ts"] = r.text(i, 2);
    o["actor"] = r.text(i, 3);
    o["dsid"] = r.text(i, 4);
    o["tname"] = r.text(i, 5);
    o["action"] = r.text(i, 6);
    o["detail"] = r.text(i, 7);
    o["rid"] = r.is_null(i, 8) ? Json(nullptr) : Json(r.i64(i, 8));
    o["col"] = r.is_null(i, 9) ? Json(nullptr) : Json(r.i64(i, 9));
    out += stable_dump(o);
    out += '\n';
  }
  return out;
}

std::vector<sync::RepoFile> local_recovery_files(DbInner& db) {
  // The seq is not in the JSON; it serves as the file name, as in "12.json". A row with a NULL in
  // any of the seven columns is skipped.
  auto r = db.c().query("SELECT seq, uid, ts, kind, label, columns, payload FROM __recovery WHERE starts_with(uid, ?)",
      {db.install_id + ":"});
  std::vector<sync::RepoFile> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    bool readable = true;
    for (size_t c = 0; c < 7; ++c)
      if (r.is_null(i, c)) readable = false;
    if (!readable) continue;
    Json o = Json::object();
    o["uid"] = r.text(i, 1);
    o["ts"] = r.text(i, 2);
    o["kind"] = r.text(i, 3);
    o["label"] = r.text(i, 4);
    o["columns"] = json_or_empty_list(r.text(i, 5));
    // Text that does not parse becomes an empty list, so one damaged cell does not stop the
    // export.
    o["payload"] = json_or_empty_list(r.text(i, 6));
    out.push_back(
        {".kelvra-audit/recovery/" + db.install_id + "/" + std::to_string(r.i64(i, 0)) + ".json", stable_dump(o)});
  }
  return out;
}

}  // namespace db
