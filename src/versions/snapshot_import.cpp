// The snapshot import: tables loaded first, then the list, records and settings swapped in one transaction.
#include "versions/snapshot_import.hpp"

#include <unistd.h>

#include <cstdio>
#include <set>
#include <utility>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "queries/page_types.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "settings/business.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"
#include "versions/csv_load.hpp"
#include "versions/carry_names.hpp"
#include "versions/files_read.hpp"
#include "versions/hooks.hpp"
#include "db/drop_quietly.hpp"

namespace db {

using kelvra::Json;

namespace {

// Text of nothing but whitespace gives "", which is how the import tells a business profile
// without a real name.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// One element that doesn't read costs the whole list, not just itself. For "columns" the empty
// result makes columns_for fall back to what the loaded table has.
template <class T>
std::vector<T> list_or_empty(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return {};
  try {
    return kelvra::read_as<std::vector<T>>(*it);
  } catch (const std::exception&) {
    return {};
  }
}

// The manifest's columns that the loaded table has, in the manifest's order,
// then the table's own that the manifest does not list: a manifest naming
// columns the file lacks would otherwise make every read of the table fail.
std::vector<ColumnInfo> columns_for(const std::vector<ColumnInfo>& listed, const std::vector<ColumnInfo>& loaded) {
  // With listed b, x, a, b and loaded a, b, c the result is b, a, c: x is not in the table, the
  // second b fails the insert into used, and c is appended from the file. Where both sides have a
  // column, the manifest's ColumnInfo is the one kept.
  if (listed.empty()) return loaded;
  std::vector<ColumnInfo> out;
  std::set<std::string> have, used;
  for (const auto& c : loaded) have.insert(c.name);
  for (const auto& c : listed)
    if (have.count(c.name) && used.insert(c.name).second) out.push_back(c);
  for (const auto& c : loaded)
    if (!used.count(c.name)) out.push_back(c);
  return out;
}

// COMMIT sits inside the try, so a failing commit is rolled back like a failing body. An error
// from ROLLBACK is swallowed so that the caller sees the first failure. Only the database is taken
// back here; whatever body changed in memory is the caller's to restore.
template <class F>
void in_one_transaction(duck::Connection& c, F&& body) {
  c.exec("BEGIN TRANSACTION");
  try {
    body();
    c.exec("COMMIT");
  } catch (...) {
    try {
      c.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

// The keys a replacing import copies from the manifest's "settings", each stored under the same
// name. A key outside this list is ignored, and one the manifest lacks keeps its stored value.
constexpr const char* kSettingsKeys[] = {
    "doc_templates", "quote_templates", "crm_settings", "grown_known", "bank_rules", "period_lock"};

}  // namespace

std::optional<MissingFile> missing_table_file(
    const std::string& manifest_text, const std::map<std::string, std::string>& files) {
  Json manifest;
  try {
    manifest = Json::parse(manifest_text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!manifest.is_object() || !manifest.contains("tables") || !manifest["tables"].is_array()) return std::nullopt;
  for (const Json& e : manifest["tables"]) {
    const bool obj = e.is_object();
    const std::string name =
        obj && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "table";
    // An entry that is no object, or has no string "file", gets "" here. That skips the plain-name
    // test and goes to the lookup, so it is reported as missing unless the map has an empty key.
    const std::string file = obj && e.contains("file") && e["file"].is_string() ? e["file"].get<std::string>() : "";
    // Tested before the lookup, so such a name is reported as unsafe even when the map holds a
    // file under it.
    if (!file.empty() && !sync::plain_file_name(file)) return MissingFile{name, true};
    if (!files.count(file)) return MissingFile{name, false};
  }
  return std::nullopt;
}

void refuse_missing_files(
    const std::string& manifest, const std::map<std::string, std::string>& files, const std::string& nothing) {
  auto gap = missing_table_file(manifest, files);
  if (!gap) return;
  const std::string name = "\u201c" + kelvra::lossy_utf8(gap->table).substr(0, 200) + "\u201d";
  if (gap->unsafe)
    throw kelvra::UserError("That version keeps " + name + " in a file outside its tables folder, so " + nothing + ".");
  throw kelvra::UserError("That version is missing the file of " + name + ", so " + nothing + ".");
}

std::vector<DatasetInfo> import_repo_snapshot_merging(
    DbInner& db, const std::string& manifest_text, const std::map<std::string, std::string>& files, bool merging) {
  Json manifest;
  try {
    manifest = Json::parse(manifest_text);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("bad manifest: ") + e.what());
  }
  // Valid JSON without a "tables" array counts as an empty list: merging then leaves the listed
  // tables as they are, while a replacing import ends with none.
  const Json tables = manifest.is_object() && manifest.contains("tables") && manifest["tables"].is_array()
                          ? manifest["tables"]
                          : Json::array();

  // Every incoming table is loaded under its final name before anything of
  // the workspace changes; a table that fails takes the loaded ones with it.
  std::vector<Dataset> fresh;
  std::vector<bool> fresh_closed;
  // A copy, so db.seq stays put until the swap. With db.seq at 7, two incoming tables become
  // ds8/t8 and ds9/t9, and a failed load leaves the counter at 7.
  uint64_t seq = db.seq;
  // Reaches only tables already pushed to fresh. One that fails after its load but before the push
  // has to be dropped where it fails.
  auto unload = [&] {
    for (const auto& d : fresh) drop_quietly(db.c(), d.tbl);
  };
  // Each table has a file of its own: a manifest that names one file for
  // thousands of tables would load it thousands of times.
  {
    std::set<std::string> named;
    for (const Json& e : tables) {
      // Entries without a string "file" are passed over, so several of them don't collide with
      // each other.
      if (!e.is_object() || !e.contains("file") || !e["file"].is_string()) continue;
      const std::string& file = e["file"].get_ref<const std::string&>();
      if (!named.insert(file).second)
        throw kelvra::UserError("This version's table list names the file \u201c" +
                                kelvra::lossy_utf8(file).substr(0, 200) +
                                "\u201d for more than one table, so it can't be brought in.");
    }
  }
  try {
    for (const Json& e : tables) {
      const bool obj = e.is_object();
      Dataset d;
      d.info.name = obj && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "table";
      const std::string file = obj && e.contains("file") && e["file"].is_string() ? e["file"].get<std::string>() : "";
      std::vector<ColumnInfo> listed;
      if (obj) {
        listed = list_or_empty<ColumnInfo>(e, "columns");
        d.info.segments = list_or_empty<Segment>(e, "segments");
      }
      // A name that is not one plain file name is never looked up.
      std::string content;
      // A file that isn't in the map leaves content empty and the load goes ahead with it. A
      // caller that wants such a manifest refused runs refuse_missing_files first.
      if (sync::plain_file_name(file))
        if (auto it = files.find(file); it != files.end()) content = it->second;
      ++seq;
      d.info.id = "ds" + std::to_string(seq);
      d.tbl = "t" + std::to_string(seq);
      // Process id, table number and a running counter keep two imports from sharing a temporary
      // file.
      const std::string tmp = "vx_pull_" + std::to_string(::getpid()) + "_" + std::to_string(seq) + "_" +
                              std::to_string(PULL_TMP.fetch_add(1)) + ".csv";
      try {
        load_csv_text(db.c(), content, tmp, d.tbl);
      } catch (const duck::Error& err) {
        // The engine's text names a temporary file and its options: it goes to the log.
        std::fprintf(stderr, "[kelvra] pulled table not read: %s\n", err.what());
        throw kelvra::UserError(
            "Could not read pulled table " + d.info.name + ": its file isn't a table Kelvra can read.");
      }
      try {
        d.info.rows = static_cast<uint64_t>(count_table(db.c(), d.tbl));
        d.info.columns = columns_for(listed, read_columns(db.c(), d.tbl));
      } catch (const duck::Error& err) {
        // This table exists in the database but isn't in fresh yet, so unload would miss it.
        drop_quietly(db.c(), d.tbl);
        throw kelvra::UserError(err_text(err));
      }
      // Pushed once for each entry, in step with fresh, because the closed set below pairs
      // fresh_closed[i] with tables[i].
      fresh_closed.push_back(obj && e.contains("closed") && e["closed"].is_boolean() && e["closed"].get<bool>());
      fresh.push_back(std::move(d));
    }
  } catch (...) {
    unload();
    throw;
  }

  // Which tables go, and the names old ids map back by.
  std::set<std::string> incoming;
  // An entry without a string name was loaded as "table" but isn't added here, so when merging it
  // doesn't push out an existing table of that name.
  for (const Json& e : tables)
    if (e.is_object() && e.contains("name") && e["name"].is_string()) incoming.insert(e["name"].get<std::string>());
  // Taken before the swap: an id whose table goes can be followed to its successor only through
  // the name it had.
  std::map<std::string, std::string> old_names;
  for (const auto& d : db.datasets) old_names[d.info.id] = d.info.name;
  std::vector<Dataset> list;
  std::vector<std::string> gone;
  for (const auto& d : db.datasets) {
    const bool goes = !merging || (!incoming.empty() && incoming.count(d.info.name));
    // Only noted here. The DROP waits for the transaction, so a failure can still bring the old
    // tables back.
    if (goes) gone.push_back(d.tbl);
    else list.push_back(d);
  }
  // Kept tables come first and the loaded ones follow. If two of five tables are replaced,
  // first_new is 3, and the failure path drops from that index on. After the move below, list
  // holds the loaded tables and fresh has only emptied entries.
  const size_t first_new = list.size();
  for (auto& d : fresh) list.push_back(std::move(d));
  auto first_named = [&](const std::string& name) -> std::optional<std::string> {
    for (const auto& d : list)
      if (d.info.name == name) return d.info.id;
    return std::nullopt;
  };
  // An id still listed maps to itself; otherwise its old name is looked up in the new list. If
  // "orders" was ds3 and the merge brought it in as ds9, ds3 is not found, old_names gives
  // "orders" and the result is ds9. A table with no successor of its name gives nothing, and the
  // reference is dropped from the closed set.
  auto map_id = [&](const std::string& id) -> std::optional<std::string> {
    for (const auto& d : list)
      if (d.info.id == id) return id;
    if (auto n = old_names.find(id); n != old_names.end()) return first_named(n->second);
    return std::nullopt;
  };

  std::set<std::string> closed;
  if (merging) {
    for (const auto& id : db.closed)
      if (auto m = map_id(id)) closed.insert(*m);
  } else {
    // A replacing import takes the closed flags from the manifest alone; the workspace's earlier
    // closed set is not carried over.
    for (size_t i = 0; i < fresh_closed.size(); ++i) {
      if (!fresh_closed[i]) continue;
      const Json& e = tables[i];
      if (!e.contains("name") || !e["name"].is_string()) continue;
      if (auto id = first_named(e["name"].get<std::string>())) closed.insert(*id);
    }
  }

  // The manifest's groups are resolved by table name and only when replacing. Otherwise the stored
  // groups are carried over by id through map_id, since their tables may have been loaded again
  // under new ids. Stored text that doesn't parse leaves groups empty, and nothing is written for
  // them.
  std::optional<Json> groups;
  if (!merging && manifest.is_object() && manifest.contains("tab_groups") && tab_groups_shape(manifest["tab_groups"]))
    groups = map_groups(manifest["tab_groups"], first_named);
  if (!groups) {
    if (auto stored = db.get_kv("tab_groups")) {
      try {
        Json j = kelvra::parse_strict(*stored);
        if (tab_groups_shape(j)) groups = map_groups(std::move(j), map_id);
      } catch (const std::exception&) {
      }
    }
  }

  // The list, counters, records and settings in one transaction; memory takes
  // the new list for persist_meta and gives it back if anything fails.
  const auto parsed_guarded = parse_manifest_guarded(manifest_text);
  const auto parsed_views = parse_manifest_views(manifest_text);
  const auto parsed_fields = parse_manifest_fields(manifest_text);
  const auto parsed_locks = parse_manifest_locks(manifest_text);
  const auto parsed_links = parse_manifest_relationships(manifest_text);
  // Bindings that don't read leave this empty, and the stored ones then stay.
  std::optional<Bindings> bound;
  if (!merging && manifest.is_object() && manifest.contains("bindings")) {
    try {
      bound = kelvra::read_as<Bindings>(manifest["bindings"]);
    } catch (const std::exception&) {
    }
  }
  std::optional<Business> profile;
  if (manifest.is_object() && manifest.contains("business")) {
    try {
      Business b = kelvra::read_as<Business>(manifest["business"]);
      // A profile with a blank name is ignored, so it can't replace the stored one.
      if (!trim(b.name).empty()) profile = std::move(b);
    } catch (const std::exception&) {
    }
  }
  try {
    db.c().exec("DELETE FROM __team_marks");
  } catch (const std::exception&) {
  }
  // Set only after all three swaps. If a DROP fails before them, the handler must not swap, or it
  // would put the new list into db.
  bool swapped = false;
  try {
    in_one_transaction(db.c(), [&] {
      for (const auto& t : gone) db.c().exec("DROP TABLE IF EXISTS " + qident(t));
      std::swap(db.datasets, list);
      std::swap(db.seq, seq);
      std::swap(db.closed, closed);
      swapped = true;
      db.persist_meta();
      db.persist_closed();
      if (!parsed_guarded.columns.empty()) db.save_guarded(merge_guarded(db.guarded(), parsed_guarded));
      if (profile) save_business(db, *profile);
      if (parsed_links) save_relationships(db, merge_relationships(relationships(db), *parsed_links));
      if (parsed_views) db.save_views(merge_views(db.views(), parsed_views->views));
      if (parsed_fields) db.save_fields(merge_fields(db.fields(), parsed_fields->defs));
      if (parsed_locks) db.save_locks(merge_locks(db.locks(), *parsed_locks));
      if (groups) db.save_json_kv("tab_groups", *groups);
      if (!merging) {
        if (bound) db.set_kv("bindings", kelvra::dump(Json(*bound)));
        if (manifest.contains("settings") && manifest["settings"].is_object())
          for (const char* k : kSettingsKeys)
            if (manifest["settings"].contains(k)) db.set_kv(k, kelvra::dump(manifest["settings"][k]));
      }
      // Links and lookups checked against the tables now listed; inside the
      // transaction, so a failed save takes the whole import back.
      revalidate_relationships(db);
    });
  } catch (...) {
    // ROLLBACK has already run, but it doesn't touch memory, so the same swaps are run again.
    // Either way list now holds the new list, with the loaded tables from first_new on. Those were
    // created before BEGIN, so the rollback left them in place and they are dropped by hand.
    if (swapped) {
      std::swap(db.datasets, list);
      std::swap(db.seq, seq);
      std::swap(db.closed, closed);
    }
    // The loaded tables are not listed anywhere now.
    for (size_t i = first_new; i < list.size(); ++i) drop_quietly(db.c(), list[i].tbl);
    throw;
  }
  // Reached only after the commit; a failed import has thrown by now and keeps its cache.
  db.order_cache.clear();

  // Counts all data tables now listed, so after a merge the audit line includes the ones that were
  // kept.
  size_t n = 0;
  for (const auto& d : db.datasets)
    if (d.info.kind == "data") ++n;
  db.audit_full("(github)", "(github)", "Pulled from GitHub", std::to_string(n) + (n == 1 ? " table" : " tables"),
      std::nullopt, std::nullopt, std::nullopt);
  return open_dataset_infos(db);
}

}  // namespace db
