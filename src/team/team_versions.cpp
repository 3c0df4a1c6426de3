// Reading and comparing team versions.
#include "team/team_versions.hpp"

#include <set>

#include "compare/merge3.hpp"
#include "github/gh.hpp"
#include "relay/relay_client.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_diffs.hpp"

namespace db::team {

namespace {
constexpr std::string_view kTables = "kelvra/tables/";
constexpr const char* kManifest = "kelvra/kelvra.json";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A missing key or a value that is not a string gives empty text instead of a throw.
std::string text_at(const kelvra::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// Table files are keyed by their path below the tables folder: "kelvra/tables/a.csv" becomes
// "a.csv". Files elsewhere, apart from the manifest, are dropped.
Snapshot files_to_snap(const std::vector<sync::RepoFile>& files) {
  Snapshot s;
  for (const auto& f : files) {
    if (f.path == kManifest) s.manifest = f.content;
    else if (starts_with(f.path, kTables)) s.files[f.path.substr(kTables.size())] = f.content;
  }
  return s;
}

Snapshot read_at(sync::SyncBackend& client, const std::string& kind, const std::string& version,
    const std::optional<Snapshot>& base) {
  auto manifest = client.read_manifest(version);
  if (!manifest) throw kelvra::UserError("There's no Kelvra workspace on the team's version yet.");
  // The hashes only save downloads. If listing them fails, the error is swallowed and each table
  // is read in full.
  std::optional<std::map<std::string, std::string>> hashes;
  try {
    hashes = client.file_hashes(version);
  } catch (const std::exception&) {
  }
  Snapshot out;
  out.manifest = *manifest;
  for (const auto& t : parse_manifest_tables(*manifest)) {
    // A name that isn't one plain file is never asked for; take-in refuses the version.
    if (!sync::plain_file_name(t.file)) continue;
    const std::string path = std::string(kTables) + t.file;
    if (base && hashes) {
      auto b = base->files.find(t.file);
      auto h = hashes->find(path);
      if (b != base->files.end() && h != hashes->end()) {
        // The base text must be hashed the way the backend lists its files: SHA-256 for a relay,
        // git blob ids otherwise. With the wrong kind nothing would match and every table would be
        // downloaded.
        const std::string id = kind == "relay" ? relay::sha256_hex(b->second) : gh::git_blob_id(b->second);
        if (id == h->second) {
          out.files[t.file] = b->second;
          continue;
        }
      }
    }
    // A file the version lacks stays out: taken in as empty text it would drop every row.
    if (auto text = client.read_table(version, t.file)) out.files[t.file] = std::move(*text);
  }
  return out;
}

// The last separator wins, so "a · from b · from c" gives "c". A blank name after it falls back to
// the version's author.
std::string author_of(const sync::Commit& c) {
  const std::string_view sep = " · from ";
  auto at = c.message.rfind(sep);
  if (at != std::string::npos) {
    std::string who = kelvra::trimmed(std::string_view(c.message).substr(at + sep.size()));
    if (!who.empty()) return who;
  }
  return c.author;
}

// Collects the versions newer than the base, then compares the file hashes of neighbouring
// versions to credit each table. A failure to read the history gives an empty map, which who_fn
// turns into "the team".
WhoMap who_changed(sync::SyncBackend& client, const std::string& head, const std::optional<std::string>& base_id) {
  WhoMap map;
  std::vector<sync::Commit> history;
  try {
    history = client.history(head, 25);
  } catch (const std::exception&) {
    return map;
  }
  std::vector<sync::Commit> fresh;
  for (const auto& c : history) {
    // Relies on history listing the newest version first. A base that is not among the 25 leaves
    // them all counted as new.
    if (base_id && c.id == *base_id) break;
    fresh.push_back(c);
  }
  if (fresh.empty()) return map;
  map["*"] = author_of(fresh.front());
  std::set<std::string> authors;
  for (const auto& c : fresh) authors.insert(author_of(c));
  // With a single author the "*" entry already answers for each file, so no hashes are fetched.
  if (authors.size() == 1) return map;

  using Hashes = std::optional<std::map<std::string, std::string>>;
  auto hashes_of = [&](const std::string& ref) -> Hashes {
    try {
      return client.file_hashes(ref);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const size_t n = std::min<size_t>(10, fresh.size());
  std::vector<Hashes> list;
  for (size_t i = 0; i < n; ++i) list.push_back(hashes_of(fresh[i].id));
  // The list holds n + 1 entries, so list[i + 1] below is always in range. The last is the base:
  // with 12 new versions, the tenth is compared directly with the base.
  list.push_back(base_id ? hashes_of(*base_id) : std::nullopt);
  for (size_t i = 0; i < n; ++i) {
    if (!list[i]) continue;
    const Hashes& older = list[i + 1];
    for (const auto& [path, hash] : *list[i]) {
      if (!starts_with(path, kTables)) continue;
      // Stays true when the older version's hashes are unknown, so each table file in the newer
      // version then counts as changed by it.
      bool changed = true;
      if (older) {
        auto o = older->find(path);
        changed = o == older->end() || o->second != hash;
      }
      // emplace keeps the first entry and the loop runs from the newest version, so the latest
      // author to change a file is credited. A file that was removed gets no entry and falls back
      // to "*".
      if (changed) map.emplace(path.substr(kTables.size()), author_of(fresh[i]));
    }
  }
  return map;
}

// Looks up the file itself, then "*", then settles for "the team". The map is moved into the
// function, which can outlive the caller's copy.
WhoFn who_fn(WhoMap map) {
  return [map = std::move(map)](const std::string& file) -> std::string {
    if (auto it = map.find(file); it != map.end()) return it->second;
    if (auto it = map.find("*"); it != map.end()) return it->second;
    return "the team";
  };
}

// Drops three top-level keys and each table's "closed" mark, so a manifest that differs only in
// those does not make differs() report a change.
kelvra::Json meaningful(const std::string& manifest) {
  kelvra::Json j;
  try {
    j = kelvra::Json::parse(manifest);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!j.is_object()) return j;
  for (const char* k : {"tab_groups", "workspace", "team_base"}) j.erase(k);
  if (auto t = j.find("tables"); t != j.end() && t->is_array())
    for (auto& e : *t)
      if (e.is_object()) e.erase("closed");
  return j;
}

namespace {
// JSON values equal regardless of the order of object keys.
bool same_json(const kelvra::Json& a, const kelvra::Json& b) {
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each key of a in b is enough; b cannot hold an extra one.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto o = b.find(it.key());
      if (o == b.end() || !same_json(*it, *o)) return false;
    }
    return true;
  }
  // Order counts in arrays, so the same entries listed in another order are a difference.
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

std::map<std::string, std::string> name_files(const std::string& manifest) {
  std::map<std::string, std::string> m;
  for (const auto& t : parse_manifest_tables(manifest)) m.emplace(t.name, t.file);
  return m;
}

bool same_table(const std::string& a, const std::string& b) {
  // Identical text skips the parsing. Texts that are written differently but parse to the same
  // cells still count as equal.
  return a == b || same_cells(merge3::Table::parse(a), merge3::Table::parse(b));
}
}  // namespace

bool same_cells(const merge3::Table& a, const merge3::Table& b) {
  // Sizes are compared first, which keeps the cell reads below in range for both tables.
  if (a.header != b.header || a.rows.size() != b.rows.size() || a.rows.width() != b.rows.width()) return false;
  for (size_t r = 0; r < a.rows.size(); ++r)
    for (size_t c = 0; c < a.rows.width(); ++c)
      if (a.rows.cell(r, c) != b.rows.cell(r, c)) return false;
  return true;
}

// The manifests are compared first, then tables are paired by name, not by file name, so the same
// table may sit in different files. A table that b lists without having its file is not counted as
// a change here.
bool differs(const Snapshot& a, const Snapshot& b) {
  if (!same_json(meaningful(a.manifest), meaningful(b.manifest))) return true;
  const auto am = name_files(a.manifest), bm = name_files(b.manifest);
  for (const auto& [name, file] : bm) {
    auto bc = b.files.find(file);
    auto an = am.find(name);
    const bool a_has = an != am.end() && a.files.count(an->second);
    if (a_has) {
      if (bc != b.files.end() && !same_table(a.files.at(an->second), bc->second)) return true;
    } else if (bc != b.files.end()) {
      return true;
    }
  }
  return false;
}

std::string describe(const WorkspaceDiff& d) {
  std::vector<std::string> parts;
  for (const auto& t : d.tables) {
    if (t.status == "added") {
      parts.push_back("new table " + t.name);
    } else if (t.status == "removed") {
      parts.push_back("removed " + t.name);
    } else if (t.status == "changed") {
      // One row added and two modified in Plants gives "3 rows in Plants". A changed table with no
      // row counts is reported as "columns in Plants".
      const uint64_t n = t.added + t.modified + t.removed;
      parts.push_back(n ? std::to_string(n) + (n == 1 ? " row in " : " rows in ") + t.name : "columns in " + t.name);
    }
  }
  // No table part was produced, so the change is put down to settings.
  if (parts.empty()) return "Settings";
  if (parts.size() <= 3) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
  }
  // Reached with four parts or more, so the count is at least 2: five parts give the first two
  // "and 3 more".
  return parts[0] + ", " + parts[1] + " and " + std::to_string(parts.size() - 2) + " more";
}

ReviewFields review_fields(const kelvra::Json& r) {
  ReviewFields f;
  if (!r.is_object()) return f;
  // A missing, negative or non-numeric number leaves 0.
  if (auto n = r.find("number"); n != r.end() && n->is_number_unsigned()) f.number = n->get<uint64_t>();
  f.title = text_at(r, "title");
  if (auto u = r.find("user"); u != r.end() && u->is_object()) f.who = text_at(*u, "login");
  if (auto h = r.find("head"); h != r.end() && h->is_object()) f.branch = text_at(*h, "ref");
  f.when = text_at(r, "created_at");
  f.note = text_at(r, "body");
  // A server keeps the decisions on the review itself; the latest one says where the change stands.
  if (auto e = r.find("events"); e != r.end() && e->is_array())
    for (const auto& ev : *e) {
      if (!ev.is_object()) continue;
      const std::string kind = text_at(ev, "kind");
      // Events are replayed in listed order. A request for changes followed by an approval ends
      // with both fields empty; the other way round they stay set. A request without an actor is
      // ignored.
      if (kind == "approved") {
        f.sent_back_by.clear();
        f.sent_back.clear();
      } else if (kind == "changes_requested" && !text_at(ev, "actor").empty()) {
        f.sent_back_by = text_at(ev, "actor");
        f.sent_back = text_at(ev, "reason");
      }
    }
  return f;
}

}  // namespace db::team
