// Looking at a change sent for review: its base version, the table files it changed, their row differences and the risk reasons.
#include "team/review.hpp"

#include <algorithm>
#include <set>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "fields/masking.hpp"
#include "team/hooks.hpp"
#include "team/places.hpp"
#include "team/team_versions.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_diffs.hpp"

namespace db::team {

// Works out what a change sent for review does to the tables, and remembers the result by the
// version at the head of its branch. review finds the base to compare with, picks the table files
// that differ, and reads only those from both versions. The row differences come from the file
// texts, while the risk level and reasons come from diff_snapshots over the same files.
// REVIEWS_SEEN is shared between calls and guarded by its own mutex, which isn't held while the
// place is being asked.
template <class V>
void fields(V& v, ReviewTable& t) {
  v.req("name", t.name);
  v.req("guarded", t.guarded);
  v.req("diff", t.diff);
}
template <class V>
void fields(V& v, ReviewDetail& d) {
  v.req("number", d.number);
  v.req("title", d.title);
  v.req("who", d.who);
  v.req("when", d.when);
  v.req("note", d.note);
  v.req("mine", d.mine);
  v.req("risky", d.risky);
  v.req("reasons", d.reasons);
  v.req("tables", d.tables);
  v.req("head", d.head);
}
KELVRA_JSON_WRITER(ReviewTable)
KELVRA_JSON_WRITER(ReviewDetail)

ReviewsSeen REVIEWS_SEEN;

// The key is a head version, not a review number. The map doesn't exist until a first review is
// stored, hence the null check.
void forget_review_seen(const std::string& version) {
  std::lock_guard<std::mutex> g(REVIEWS_SEEN.m);
  if (REVIEWS_SEEN.seen) REVIEWS_SEEN.seen->erase(version);
}

namespace {

using kelvra::Json;
constexpr const char* kTables = "kelvra/tables/";

// The manifest with its table list cut to the changed files.
std::string only_files(const std::string& manifest, const std::set<std::string>& files) {
  // Parses without throwing; text that isn't JSON becomes null and comes back as "null".
  Json m = Json::parse(manifest, nullptr, false);
  if (m.is_discarded()) m = nullptr;
  if (m.is_object() && m.contains("tables") && m["tables"].is_array()) {
    Json kept = Json::array();
    for (const auto& t : m["tables"])
      if (t.is_object() && t.contains("file") && t["file"].is_string() && files.count(t["file"].get<std::string>()))
        kept.push_back(t);
    m["tables"] = std::move(kept);
  }
  return m.dump();
}

}  // namespace

ReviewDetail review(kelvra::AppState& state, uint64_t number) {
  TeamCtx ctx(state);
  std::string me;
  {
    auto lock = ctx.db();
    // Read in its own scope, so the lock is free before client_for reads the same database.
    me = team_me(*lock).value_or("");
  }
  auto [cfg, client] = client_for(state);
  ReviewFields rf = review_fields(client->get_review(static_cast<int64_t>(number)));
  auto head = client->head(rf.branch);
  if (!head) throw kelvra::UserError("The copy this change was sent from isn't there any more.");
  {
    std::unique_lock<std::mutex> g(REVIEWS_SEEN.m);
    if (REVIEWS_SEEN.seen)
      if (auto it = REVIEWS_SEEN.seen->find(*head); it != REVIEWS_SEEN.seen->end()) {
        ReviewDetail d = it->second;
        // mine depends on who is asking, so it is worked out again and not taken from the
        // remembered copy.
        d.mine = same_login(d.who, me);
        return d;
      }
  }

  const std::string change_manifest = client->read_manifest(*head).value_or("");
  std::string base_id;
  Json cm = Json::parse(change_manifest, nullptr, false);
  // Comparing with the version the change itself names keeps the diff steady when the shared
  // branch moves on. The shared head is used only when the manifest names none or can't be read.
  if (cm.is_object() && cm.contains("team_base") && cm["team_base"].is_string())
    base_id = cm["team_base"].get<std::string>();
  else base_id = client->head(shared_of(cfg)).value_or("");
  const std::string base_manifest = client->read_manifest(base_id).value_or("");

  std::map<std::string, std::string> name_of;
  for (const auto& t : parse_manifest_tables(change_manifest)) name_of[t.file] = t.name;
  // Written second, so a table renamed by the change is shown under its base name.
  for (const auto& t : parse_manifest_tables(base_manifest)) name_of[t.file] = t.name;

  std::vector<std::string> changed;
  std::optional<std::map<std::string, std::string>> base_hashes, change_hashes;
  try {
    base_hashes = client->file_hashes(base_id);
  } catch (const std::exception&) {
  }
  try {
    change_hashes = client->file_hashes(*head);
  } catch (const std::exception&) {
  }
  // Hashes decide only when both sides gave them, as one side alone would make each of its files
  // look added or removed.
  if (base_hashes && change_hashes) {
    std::set<std::string> paths;
    for (const auto* h : {&*base_hashes, &*change_hashes})
      for (const auto& [p, hash] : *h)
        if (p.rfind(kTables, 0) == 0) paths.insert(p);
    for (const auto& p : paths) {
      auto a = base_hashes->find(p), b = change_hashes->find(p);
      // A path missing on one side is a table added or removed, and counts as changed.
      // "kelvra/tables/people.csv" is kept as "people.csv".
      if (a == base_hashes->end() || b == change_hashes->end() || a->second != b->second)
        changed.push_back(p.substr(std::string(kTables).size()));
    }
  } else {
    // Without hashes, each file named in either manifest is taken as a candidate, at the cost of
    // reading more tables.
    for (const auto& [file, name] : name_of) changed.push_back(file);
  }

  sync::Snapshot base_snap, change_snap;
  for (const auto& f : changed) {
    // A table the version doesn't have is left out of the snapshot, so text_of hands the diff
    // nothing instead of an empty text.
    if (auto t = client->read_table(base_id, f)) base_snap.files[f] = *t;
    if (auto t = client->read_table(*head, f)) change_snap.files[f] = *t;
  }
  const Guarded guarded = merge_guarded(parse_manifest_guarded(base_manifest), parse_manifest_guarded(change_manifest));

  ReviewDetail d;
  auto text_of = [](const sync::Snapshot& s, const std::string& f) -> std::optional<std::string> {
    auto it = s.files.find(f);
    return it == s.files.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  for (const auto& f : changed) {
    histdiff::TableDiff diff = histdiff::diff_tables(text_of(base_snap, f), text_of(change_snap, f), 200);
    // Drops files with no row differences, such as the unchanged ones among the candidates taken
    // without hashes.
    if (!diff.added_count && !diff.removed_count && !diff.changed_count) continue;
    std::string name;
    // A file in neither manifest is named after itself: "people.csv" gives "people". The name must
    // be settled first, because guarded columns are looked up by it.
    if (auto it = name_of.find(f); it != name_of.end()) name = it->second;
    else name = f.size() >= 4 && f.compare(f.size() - 4, 4, ".csv") == 0 ? f.substr(0, f.size() - 4) : f;
    std::vector<std::string> cols;
    if (auto it = guarded.columns.find(name); it != guarded.columns.end()) cols = it->second;
    d.tables.push_back({name, std::move(cols), std::move(diff)});
  }

  const std::set<std::string> files(changed.begin(), changed.end());
  // The snapshots hold only the changed files, so their manifests are cut to match and don't list
  // tables that were never read.
  base_snap.manifest = only_files(base_manifest, files);
  change_snap.manifest = only_files(change_manifest, files);
  WorkspaceDiff wd;
  {
    // Taken only now, so the database isn't held during the reads from the place.
    auto lock = ctx.db();
    wd = diff_snapshots(*lock, base_snap, change_snap);
  }
  d.number = rf.number;
  d.title = rf.title;
  d.who = rf.who;
  d.when = rf.when;
  d.note = rf.note;
  d.mine = same_login(rf.who, me);
  d.risky = wd.level == "risky";
  d.reasons = wd.reasons;
  d.head = *head;
  {
    std::lock_guard<std::mutex> g(REVIEWS_SEEN.m);
    // Two calls for the same head may both get here; the later one simply replaces the entry.
    if (!REVIEWS_SEEN.seen) REVIEWS_SEEN.seen = std::make_unique<std::map<std::string, ReviewDetail>>();
    (*REVIEWS_SEEN.seen)[*head] = d;
  }
  return d;
}

namespace {

const dispatch::Register r_team_review{{.name = "team_review",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<uint64_t>("number")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      return kelvra::Json(review(c.state, c.args.get<uint64_t>("number")));
    }}};

}  // namespace
}  // namespace db::team
