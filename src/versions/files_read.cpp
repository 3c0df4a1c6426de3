// The shared readers of a pulled files form and the merges into the workspace's own records and logs.
#include "versions/files_read.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "db/db_inner.hpp"
#include "versions/stable_json.hpp"
#include "util/ascii.hpp"

namespace db {

using kelvra::Json;

namespace {

std::optional<Json> parse(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A missing key and a value that does not fit T both give nothing, so callers cannot tell the two
// apart.
template <class T>
std::optional<T> record_at(const std::string& manifest, const char* key) {
  auto j = parse(manifest);
  if (!j || !j->is_object()) return std::nullopt;
  auto it = j->find(key);
  if (it == j->end()) return std::nullopt;
  try {
    return kelvra::read_as<T>(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The search covers items appended earlier in the same call, so the last of several incoming items
// with one key wins. Local [A, B] with incoming [B2, C, C2], where the letter is the key, gives
// [A, B2, C2]. A replaced item is overwritten whole, not field by field.
template <class T, class Same>
void merge_into(std::vector<T>& list, const std::vector<T>& incoming, Same same) {
  for (const T& in : incoming) {
    auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return same(x, in); });
    if (it != list.end()) *it = in;
    else list.push_back(in);
  }
}

std::string text_or(const Json& o, const char* key, const std::string& dflt) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : dflt;
}

std::optional<int64_t> int_of(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(it->get<uint64_t>());
  return std::nullopt;
}

// Keeps an absent rid or col as SQL NULL; a 0 would read as a real number when the row is exported
// again.
duck::Bind int_or_null(const std::optional<int64_t>& v) { return v ? duck::Bind(*v) : duck::Bind(std::monostate{}); }

// True when the uid is known here; a failed check counts as not known.
bool known(DbInner& db, const char* table, const std::string& uid) {
  // The table name is joined into the SQL text, so it must be a fixed name from the code, as both
  // callers pass; the uid is bound as a parameter.
  try {
    auto r = db.c().query(std::string("SELECT count(*) FROM ") + table + " WHERE uid = ?", {uid});
    return r.rows() > 0 && r.i64(0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<ManifestTable> parse_manifest_tables(const std::string& manifest) {
  std::vector<ManifestTable> out;
  auto j = parse(manifest);
  if (!j || !j->is_object()) return out;
  auto tables = j->find("tables");
  if (tables == j->end() || !tables->is_array()) return out;
  for (const Json& e : *tables) {
    ManifestTable t;
    if (e.is_object()) {
      t.name = text_or(e, "name", "");
      t.file = text_or(e, "file", "");
      auto cols = e.find("columns");
      if (cols != e.end() && cols->is_array())
        for (const Json& c : *cols)
          if (c.is_object() && c.contains("name") && c["name"].is_string()) t.columns.push_back(c["name"]);
    }
    // An entry that is not an object still adds a blank record, so the result has one record per
    // manifest entry, in the same order. Callers must expect an empty name or file. Columns
    // differ: those without a text name are skipped, so their positions can shift.
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<Locks> parse_manifest_locks(const std::string& m) { return record_at<Locks>(m, "locks"); }
std::optional<Views> parse_manifest_views(const std::string& m) { return record_at<Views>(m, "views"); }
std::optional<Fields> parse_manifest_fields(const std::string& m) { return record_at<Fields>(m, "fields"); }
std::optional<Relationships> parse_manifest_relationships(const std::string& m) {
  return record_at<Relationships>(m, "relationships");
}
// Unlike the readers above, this gives an empty record for a bad manifest, so the caller cannot
// see that "guarded" was missing.
Guarded parse_manifest_guarded(const std::string& m) { return record_at<Guarded>(m, "guarded").value_or(Guarded{}); }

Views merge_views(const Views& local, const std::vector<SavedView>& incoming) {
  Views out = local;
  // A match takes the incoming view whole, including its spelling: an incoming "SALES" replaces a
  // local "Sales" in the same table and scope, and the name is then "SALES".
  merge_into(out.views, incoming, [](const SavedView& a, const SavedView& b) {
    return a.table == b.table && a.scope == b.scope && kelvra::ascii_ieq(a.name, b.name);
  });
  return out;
}

Fields merge_fields(const Fields& local, const std::vector<FieldDef>& incoming) {
  Fields out = local;
  merge_into(out.defs, incoming,
      [](const FieldDef& a, const FieldDef& b) { return a.table == b.table && a.column == b.column; });
  return out;
}

Relationships merge_relationships(const Relationships& local, const Relationships& incoming) {
  Relationships out = local;
  auto same_cell = [](const auto& a, const auto& b) { return a.table == b.table && a.column == b.column; };
  // The target side is not part of the key, so a column holds one link: an incoming link from the
  // same column to another table replaces the local one.
  merge_into(out.links, incoming.links,
      [](const Link& a, const Link& b) { return a.from_table == b.from_table && a.from_column == b.from_column; });
  merge_into(out.lookups, incoming.lookups, same_cell);
  merge_into(out.derived, incoming.derived, same_cell);
  merge_into(out.rollups, incoming.rollups, same_cell);
  return out;
}

size_t merge_audit_jsonl(DbInner& db, const std::vector<std::string>& texts) {
  // Our own entries are already here, or were removed here on purpose: an
  // entry under our id that came back would later go out again as ours.
  const std::string own = db.install_id + ":";
  size_t tried = 0;
  for (const std::string& text : texts) {
    size_t start = 0;
    // The bound includes size so that a last line without a line break is read too; end is then
    // size, and start moves to size + 1, which ends the loop. An empty text makes one pass over a
    // blank line.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      const char* ws = " \t\r\n\f\v";
      size_t b = line.find_first_not_of(ws);
      if (b == std::string::npos) continue;
      line = line.substr(b, line.find_last_not_of(ws) - b + 1);
      auto j = parse(line);
      if (!j || !j->is_object()) continue;
      const std::string uid = text_or(*j, "uid", "");
      // The uid is the only key for spotting duplicates, so a line without one is skipped;
      // otherwise it would be added again on every pull.
      if (uid.empty() || uid.rfind(own, 0) == 0) continue;
      // Asked for each line after the earlier inserts, so an entry present in two pulled texts
      // goes in once.
      if (known(db, "__audit", uid)) continue;
      // Counted before the insert, so the result includes rows the database then refused; one
      // refused row does not stop the rest.
      ++tried;
      try {
        db.c().query(
            "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {int_of(*j, "seq").value_or(0), text_or(*j, "ts", "0"), text_or(*j, "actor", ""), text_or(*j, "dsid", ""),
                text_or(*j, "tname", ""), text_or(*j, "action", ""), text_or(*j, "detail", ""),
                int_or_null(int_of(*j, "rid")), int_or_null(int_of(*j, "col")), uid});
      } catch (const std::exception&) {
      }
    }
  }
  return tried;
}

// Each text is one whole JSON object, not lines. There is no test for this installation's own
// prefix here, so an own entry whose uid is no longer in the table is inserted again.
size_t merge_recovery_files(DbInner& db, const std::vector<std::string>& texts) {
  size_t tried = 0;
  for (const std::string& text : texts) {
    auto j = parse(text);
    if (!j || !j->is_object()) continue;
    const std::string uid = text_or(*j, "uid", "");
    if (uid.empty() || known(db, "__recovery", uid)) continue;
    ++tried;
    // A missing key is stored as the text "null" and not as SQL NULL, because local_recovery_files
    // skips rows with a NULL in these columns.
    auto compact = [&](const char* key) { return j->contains(key) ? stable_dump((*j)[key]) : std::string("null"); };
    try {
      db.c().query(
          "INSERT INTO __recovery (seq, ts, dsid, tname, kind, label, columns, payload, uid) VALUES "
          "(0, ?, '', '', ?, ?, ?, ?, ?)",
          {text_or(*j, "ts", "0"), text_or(*j, "kind", "rows"), text_or(*j, "label", "Recovered data"),
              compact("columns"), compact("payload"), uid});
    } catch (const std::exception&) {
    }
  }
  return tried;
}

std::string plain_list(const std::vector<std::string>& names) {
  auto q = [](const std::string& n) { return "\u201c" + n + "\u201d"; };
  if (names.empty()) return "";
  std::string out = q(names[0]);
  // Stops before the last name, which is joined with "and" below. Writing i + 1 < size avoids
  // subtracting from an unsigned size; with two names the loop does not run.
  for (size_t i = 1; i + 1 < names.size(); ++i) out += ", " + q(names[i]);
  if (names.size() > 1) out += " and " + q(names.back());
  return out;
}

}  // namespace db
