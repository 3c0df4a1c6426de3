// Ending a change sent for review: bringing it into the shared version (merged three ways when the team moved on), or taking it back.
#include "team/bring_in.hpp"

#include <set>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "team/base_marks.hpp"
#include "team/hooks.hpp"
#include "team/placement.hpp"
#include "team/places.hpp"
#include "team/review.hpp"
#include "team/take_in.hpp"
#include "team/team_versions.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_diffs.hpp"

namespace db::team {

namespace {

using kelvra::Json;
using kelvra::UserError;

constexpr const char* kManifest = "kelvra/kelvra.json";
// A manifest entry's file name is relative to this folder; snapshots use the short name, pushed
// files and hashes the full path.
constexpr const char* kTables = "kelvra/tables/";
// Manifest keys taken from the change only where it altered them since its base.
constexpr const char* kOwnKeys[] = {"views", "fields", "relationships", "business", "bindings"};

// The shared version's message says what it brings in since the shared head,
// where the review's title counts from the change's first send; that title when
// the shared head can't be read.
std::string brought_in_title(sync::SyncBackend& client, const std::string& kind, const std::string& head,
    const std::optional<Snapshot>& change, const std::vector<sync::RepoFile>& files, const std::string& review_title) {
  std::string title = kelvra::trimmed(review_title);
  if (title.empty()) title = "Changes";
  try {
    // Compares the files about to be pushed, after any merge, with the shared head, so the team's
    // own newer work isn't described as part of the change.
    return describe(diff_snapshots(read_at(client, kind, head, change), files_to_snap(files)));
  } catch (const std::exception&) {
    return title;
  }
}

// The database lock ends with this function, so the backend calls that follow don't hold it. With
// no login known the result is empty.
std::string own_login(TeamCtx& ctx) {
  auto lock = ctx.db();
  return team_me(*lock).value_or("");
}

// Text that isn't JSON becomes null instead of throwing, and key_in then finds no keys in it.
Json parsed(const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  return j.is_discarded() ? Json(nullptr) : j;
}

// The pointer leads into `m` and holds only while that entry is not erased or replaced.
const Json* key_in(const Json& m, const std::string& k) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(k);
  return it == m.end() ? nullptr : &*it;
}

// Two missing values are equal, and a missing one differs from a present one, even an explicit
// null. This is how an added or removed key counts as altered.
bool same(const Json* a, const Json* b) { return (!a && !b) || (a && b && *a == *b); }

// Where the change left a setting as its base had it, the team's current value stands.
void keep_teams_settings(Json& change, const Json& base, const Json& shared) {
  if (!change.is_object()) return;
  // A key the team no longer has is erased, so the team's removals carry over as well as its
  // edits.
  auto take = [](Json& into, const std::string& k, const Json* from) {
    if (from) into[k] = *from;
    else into.erase(k);
  };
  // These keys are taken whole. With base A, change A and shared B the result is B; with change C
  // it stays C, whatever the team has.
  for (const char* k : kOwnKeys)
    if (same(key_in(change, k), key_in(base, k))) take(change, k, key_in(shared, k));
  const Json* cs = key_in(change, "settings");
  const Json* bs = key_in(base, "settings");
  const Json* ss = key_in(shared, "settings");
  if (!(cs && cs->is_object()) && !(ss && ss->is_object())) return;
  // Starts from the change's own settings, so whatever it altered stays unless the loop below
  // replaces it.
  Json out = cs && cs->is_object() ? *cs : Json::object();
  // Names from all three versions are needed: a setting only the team added appears in neither of
  // the others, yet has to come in.
  std::set<std::string> names;
  for (const Json* s : {cs, bs, ss})
    if (s && s->is_object())
      for (auto it = s->begin(); it != s->end(); ++it) names.insert(it.key());
  for (const auto& n : names) {
    const Json* c = cs && cs->is_object() ? key_in(*cs, n) : nullptr;
    const Json* b = bs && bs->is_object() ? key_in(*bs, n) : nullptr;
    // Settings are merged one by one. With base 10, change 10 and shared 20 the result is 20; with
    // change 30 it is 30. One the change deleted differs from the base, so it stays deleted.
    if (same(c, b)) take(out, n, ss && ss->is_object() ? key_in(*ss, n) : nullptr);
  }
  // Assigned last, because `cs` points into `change` and the loop still reads through it.
  change["settings"] = std::move(out);
}

// Nothing means the file is absent, which callers treat differently from a file with empty text.
std::optional<std::string> text_of(const Snapshot& s, const std::string& file) {
  auto it = s.files.find(file);
  return it == s.files.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// The file of the first entry named `name`, in that version's list.
std::optional<std::string> named_text(
    const std::vector<ManifestTable>& list, const Snapshot& s, const std::string& name) {
  // Tables are matched by name because the same table may sit in a different file in each version.
  for (const auto& t : list)
    if (t.name == name) return text_of(s, t.file);
  return std::nullopt;
}

}  // namespace

// Checks who may do this, then tries up to three times to build the files from the current shared
// head and push them onto it. Nothing is pushed when a table's file is missing or cells clash.
TeamSync bring_in(kelvra::AppState& state, uint64_t number, bool confirmed) {
  TeamCtx ctx(state);
  const std::string me = own_login(ctx);
  auto [cfg, client] = client_for(state);
  const std::string shared = shared_of(cfg);
  const ReviewFields rf = review_fields(client->get_review(static_cast<int64_t>(number)));
  const bool own = same_login(rf.who, me);
  // In "team" mode the sender is refused even with `confirmed`, unless `alone` says there is
  // nobody else.
  if (own && cfg.review_mode == "team" && !alone(cfg, me))
    throw UserError("Somebody other than you has to bring this in — that's what the second pair of eyes is for.");
  if (own && !confirmed)
    throw UserError("NEEDS_CONFIRMATION: This is your own change. Bring it in without anybody else looking?");
  // The approval is a courtesy: if it fails, the change is still brought in.
  if (!own) try {
      client->approve_review(static_cast<int64_t>(number));
    } catch (const std::exception&) {
    }

  std::string change_id;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Read afresh on each attempt, since the push names this head and the merge has to be made
    // against the same one.
    auto head = client->head(shared);
    if (!head) throw UserError("There's no shared version to bring it into.");
    auto change_head = client->head(rf.branch);
    if (!change_head) throw UserError("The copy this change was sent from isn't there any more.");
    change_id = *change_head;
    auto change = client->read_snapshot(*change_head);
    if (!change) throw UserError("That change has nothing in it.");
    Json manifest = parsed(change->manifest);
    // A change that names no base is treated as built on the current shared head, so its files go
    // in without a merge.
    std::string base_id = *head;
    if (const Json* b = key_in(manifest, "team_base"); b && b->is_string()) base_id = b->get<std::string>();
    // Names the change's own starting point, so it is kept out of the manifest that gets pushed.
    if (manifest.is_object()) manifest.erase("team_base");
    const auto change_list = parse_manifest_tables(change->manifest);
    // A listed table without its file would merge as empty and drop every
    // row. Some places give a missing file as empty text: their hashes tell.
    std::optional<std::map<std::string, std::string>> hashes;
    try {
      hashes = client->file_hashes(*change_head);
    } catch (const std::exception&) {
    }
    for (const auto& t : change_list)
      if (!change->files.count(t.file) || (hashes && !hashes->count(kTables + t.file)))
        throw UserError("That change is missing “" + t.name + "” — ask " + rf.who + " to send it again.");

    std::vector<sync::RepoFile> files;
    // The team hasn't moved since the change's base, so its tables can be taken as they are.
    if (base_id == *head) {
      for (const auto& [file, text] : change->files) files.push_back({kTables + file, text});
    } else {
      // From here `mine` is the shared version, `theirs` the change and `base` what the change
      // started from.
      auto mine_snap = client->read_snapshot(*head);
      if (!mine_snap) throw UserError("The shared version couldn't be read.");
      auto base_snap = client->read_snapshot(base_id);
      if (!base_snap) throw UserError("The version this change was built on couldn't be read.");
      const auto shared_list = parse_manifest_tables(mine_snap->manifest);
      const auto base_list = parse_manifest_tables(base_snap->manifest);
      std::vector<std::string> notes;
      for (const auto& t : change_list) {
        const std::string theirs_text = text_of(*change, t.file).value_or("");
        const auto base_text = named_text(base_list, *base_snap, t.name);
        const auto mine_text = named_text(shared_list, *mine_snap, t.name);
        std::string content;
        // The shared version has no such table, so there is nothing to merge with.
        if (!mine_text) content = theirs_text;
        else if (base_text && *base_text == theirs_text) content = *mine_text;
        else {
          // Reached when the change altered the table or its base lacks it. In the second case the
          // plan is made with no base.
          merge3::Table mine = merge3::Table::parse(*mine_text), theirs = merge3::Table::parse(theirs_text);
          std::optional<merge3::Table> base;
          if (base_text) base = merge3::Table::parse(*base_text);
          merge3::Plan plan = merge3::plan(base, mine, theirs);
          // Clashes are gathered over all tables before refusing, so the message can name cells
          // from several. The content built below is then thrown away with the rest.
          for (const auto& c : plan.clashes) notes.push_back(t.name + " › " + c.key + " › " + c.column);
          content = placed_apply(base, mine, plan, theirs).to_csv();
        }
        files.push_back({kTables + t.file, std::move(content)});
      }
      if (!notes.empty()) {
        std::string list;
        // Names at most four clashes, however many there are.
        for (size_t i = 0; i < notes.size() && i < 4; ++i) list += (i ? "; " : "") + notes[i];
        throw UserError("Since " + rf.who + " sent this, somebody changed the same cells: " + list + ". Ask " + rf.who +
                        " to back up again — they'll choose, then send it afresh.");
      }
      if (manifest.is_object() && manifest.contains("tables") && manifest["tables"].is_array()) {
        Json sm = parsed(mine_snap->manifest);
        if (sm.is_object() && sm.contains("tables") && sm["tables"].is_array())
          for (const auto& e : sm["tables"]) {
            const std::string name =
                e.is_object() && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "";
            auto listed = [&](const std::vector<ManifestTable>& l) {
              for (const auto& t : l)
                if (t.name == name) return true;
              return false;
            };
            // A table in the base but not in the change was removed by the change, so it isn't put
            // back. With base A and B, change A, and shared A, B and C, the result lists A and C.
            if (listed(change_list) || listed(base_list)) continue;
            // Its file is already in the shared version the push builds on.
            manifest["tables"].push_back(e);
          }
        keep_teams_settings(manifest, parsed(base_snap->manifest), sm);
      }
    }
    files.push_back({kManifest, manifest.dump()});
    const std::string title = brought_in_title(*client, cfg.kind, *head, change, files, rf.title);
    try {
      // The push is tied to the head read at the start of this attempt. If the shared version has
      // moved past it the answer is MOVED, and the files have to be built again from the newer
      // head.
      client->push_onto(files, title + " · from " + rf.who, shared, *head, change_id, false);
    } catch (const UserError& e) {
      if (std::string(e.what()) == "MOVED") {
        // The first two collisions start over; the third gives up with a message a person can act
        // on.
        if (attempt == 2)
          throw UserError("The shared version kept changing while this was coming in. Try again in a moment.");
        continue;
      }
      // Errors other than MOVED are passed on at once, without another attempt.
      throw;
    }
    // By now the change is in the shared version, so failing to close the review must not report
    // the whole step as failed.
    if (cfg.kind == "relay") try {
        client->close_review(static_cast<int64_t>(number), "Brought in by " + me + ".");
      } catch (const std::exception&) {
      }
    forget_review_seen(change_id);
    // The caller gets the outcome of a check cycle run after the push.
    return team_cycle(state, "check");
  }
  throw UserError("The shared version kept changing while this was coming in. Try again in a moment.");
}

TeamSync take_back(kelvra::AppState& state, uint64_t number) {
  TeamCtx ctx(state);
  const std::string me = own_login(ctx);
  auto [cfg, client] = client_for(state);
  const ReviewFields rf = review_fields(client->get_review(static_cast<int64_t>(number)));
  // Checked before anything is closed or changed, and not open to `confirmed` as bringing in is.
  if (!same_login(rf.who, me))
    throw UserError("Only whoever sent a change can take it back. Send it back with a note instead.");
  auto change_head = client->head(rf.branch);
  if (!change_head) throw UserError("The copy this change was sent from isn't there any more.");
  auto head = client->head(shared_of(cfg));
  if (!head) throw UserError("There's no shared version.");
  auto change = client->read_snapshot(*change_head);
  if (!change) throw UserError("That change has nothing in it.");
  auto shared = client->read_snapshot(*head);
  if (!shared) throw UserError("The shared version couldn't be read.");
  // Closed only after both versions have been read, so a failed read leaves the review open.
  client->close_review(static_cast<int64_t>(number), "Taken back by " + me + ".");

  TeamSync out;
  out.on = true;
  out.sent = "nothing";
  // Taken after the last backend call, so the database isn't locked while waiting on the backend.
  auto lock = ctx.db();
  // The function passed in answers with the user's own login whatever it is asked, so the undoing
  // is put down to them and not to a teammate.
  TakenIn got = take_in(
      *lock, *change, *shared, [me](const std::string&) { return me; }, "Took back a change", false);
  // Follows take_in, so if that throws, the stored base is not moved on to the shared head. With
  // no stored base given, the whole base is rewritten.
  save_team_base(*lock, *head, *shared);
  out.arrived = std::move(got.arrived);
  out.notes = std::move(got.notes);
  // Read after take_in, so the list shows the tables as they are once the change is undone.
  out.tables = open_dataset_infos(*lock);
  out.checked_at = now_secs();
  return out;
}

namespace {

// Registered when the program starts, as a static object. `confirmed` may be left out and then
// counts as false, so a first call on one's own change gets the NEEDS_CONFIRMATION error, and a
// call with true goes ahead.
const dispatch::Register r_team_bring_in{{.name = "team_bring_in",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<uint64_t>("number"), dispatch::opt<bool>("confirmed")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      return Json(bring_in(c.state, c.args.get<uint64_t>("number"), c.args.get_or<bool>("confirmed", false)));
    }}};

// Needs only the review's number; take_back itself refuses anyone but the sender.
const dispatch::Register r_team_take_back{{.name = "team_take_back",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<uint64_t>("number")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return Json(take_back(c.state, c.args.get<uint64_t>("number"))); }}};

}  // namespace
}  // namespace db::team
