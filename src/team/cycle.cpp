// One team cycle, its rounds and its bookkeeping.
#include "team/cycle.hpp"

#include <algorithm>
#include <chrono>
#include <future>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/push_places.hpp"
#include "relay/relay_client.hpp"
#include "import_export/csv_text.hpp"
#include "team/base_marks.hpp"
#include "team/hooks.hpp"
#include "team/places.hpp"
#include "team/side_conn.hpp"
#include "team/team_versions.hpp"
#include "team/trace.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"
#include "versions/files_form.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_diffs.hpp"

namespace db::team {

template <class V>
void fields(V& v, TeamSync& s) {
  v.req("on", s.on);
  v.req("arrived", s.arrived);
  v.req("notes", s.notes);
  v.req("clashes", s.clashes);
  v.req("sent", s.sent);
  v.req("reasons", s.reasons);
  v.req("review", s.review);
  v.req("commit", s.commit);
  v.req("tables", s.tables);
  v.req("waiting", s.waiting);
  v.req("checked_at", s.checked_at);
}
KELVRA_JSON_WRITER(TeamSync)

namespace {

constexpr const char* kManifest = "kelvra/kelvra.json";
constexpr std::string_view kTables = "kelvra/tables/";

// The workspace lock, after checking the calling window still shows the cycle's workspace.
HeldDb hold(TeamCtx& ctx, const std::string& ws) {
  if (current_ws(ctx.state()) != ws) throw kelvra::UserError(kSwitched);
  auto lock = ctx.db();
  if (current_ws(ctx.state()) != ws) throw kelvra::UserError(kSwitched);
  return lock;
}

// A new team base written on a connection of its own, so the window is not kept
// waiting on its bodies; under the lock when that write fails.
void store_base(
    TeamCtx& ctx, const std::string& ws, const std::string& id, const Snapshot& snap, const TeamBase* stored) {
  std::optional<SideConn> side;
  {
    auto lock = hold(ctx, ws);
    side.emplace(*lock);
  }
  try {
    trace::Phase ph("base save");
    BaseWrite(side->c(), snap, stored).commit(id);
    side->checkpoint();
    return;
  } catch (const std::exception&) {
  }
  side.reset();
  auto lock = hold(ctx, ws);
  trace::Phase ph("base save");
  save_team_base(*lock, id, snap, stored);
}

// Old relay servers take a send onto a version that has moved on.
void refuse_old_relay(sync::SyncBackend& client) {
  if (auto* r = dynamic_cast<Relay*>(&client))
    if (r->capabilities().api < 3) throw kelvra::UserError(kOldRelay);
}

// The team base lists tables the send must carry, or teammates would lose them.
std::vector<std::string> send_tables(const PlaceConfig& cfg, const std::optional<TeamBase>& base) {
  if (cfg.only_tables.empty()) return {};
  std::vector<std::string> out = cfg.only_tables;
  if (base)
    for (const auto& t : parse_manifest_tables(base->snap.manifest))
      if (std::find(out.begin(), out.end(), t.name) == out.end()) out.push_back(t.name);
  return out;
}

std::string text_of_review_body(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return "Sent from Kelvra.";
  std::string b;
  for (size_t i = 0; i < reasons.size(); ++i) b += (i ? "\n" : "") + reasons[i];
  return b + "\n\nSent from Kelvra.";
}

// A server links a back-up sent for review to the one before it on the working
// branch (GitHub to the team base), so its message says what changed since that
// one; the whole change's message when that version can't be read.
std::string back_up_message(sync::SyncBackend& client, const std::string& kind, const std::string& branch,
    const TeamBase& base, const Snapshot& local, const std::string& whole) {
  if (kind != "relay") return whole;
  try {
    const auto before = client.head(branch);
    if (!before || *before == base.id) return whole;
    trace::Phase ph("back-up message");
    return describe(diff_snapshots(read_at(client, kind, *before, base.snap), local));
  } catch (const std::exception&) {
    return whole;
  }
}

}  // namespace

VersionFiles fetch_version_files(sync::SyncBackend& client, const std::string& version) {
  auto contents = [](const std::vector<sync::RepoFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.content);
    return out;
  };
  VersionFiles out;
  try {
    out.audit = contents(client.fetch_audit_files(version));
  } catch (const std::exception&) {
  }
  try {
    out.recovery = contents(client.fetch_recovery_files(version));
  } catch (const std::exception&) {
  }
  return out;
}

void merge_version_files(DbInner& db, const VersionFiles& files) {
  try {
    if (files.audit) merge_audit_jsonl(db, *files.audit);
  } catch (const std::exception&) {
  }
  try {
    if (files.recovery) merge_recovery_files(db, *files.recovery);
  } catch (const std::exception&) {
  }
}

void merge_version_files(DbInner& db, sync::SyncBackend& client, const std::string& version) {
  merge_version_files(db, fetch_version_files(client, version));
}

TeamSync team_cycle(kelvra::AppState& state, const std::string& mode) {
  struct Flush {
    ~Flush() { trace::flush(); }
  } flush;
  TeamCtx ctx(state);
  const std::string ws = current_ws(state);
  TeamSync out;
  out.on = true;
  bool took_in = false;
  TeamState st;
  // What was taken in becomes the base; when a send follows, the save waits
  // for it, since a send that lands replaces that base at once.
  std::optional<TeamBase> base;
  bool unsaved = false;
  auto keep_taken_in = [&] {
    if (!unsaved) return;
    store_base(ctx, ws, base->id, base->snap, nullptr);
    unsaved = false;
  };
  try {
    for (int round = 0; round < 3; ++round) {
      keep_taken_in();
      base.reset();
      {
        // The base is read on a connection of its own, in one transaction, once the lock is let go.
        std::optional<SideConn> side;
        {
          trace::Phase ph("base read");
          auto lock = round == 0 ? ctx.db() : hold(ctx, ws);
          st = team_state(*lock);
          if (!st.on) return TeamSync{};
          side.emplace(*lock);
        }
        trace::Phase ph("base read: bodies");
        base = team_base(side->c());
      }
      std::optional<trace::Phase> ph_head(std::in_place, "head");
      auto [cfg, client] = client_for(state);
      const std::string kind = kind_label(cfg);
      const std::string shared = shared_of(cfg);
      const auto head = client->head(shared);
      ph_head.reset();

      if (head && (!base || base->id != *head)) {
        std::optional<Snapshot> base_snap;
        if (base) base_snap = base->snap;
        std::optional<trace::Phase> ph(std::in_place, "download");
        Snapshot theirs = read_at(*client, kind, *head, base_snap);
        ph.emplace("who changed");
        WhoMap who = who_changed(*client, *head, base ? std::optional<std::string>(base->id) : std::nullopt);
        ph.reset();
        // The lock is held to read the tables and to write them; the merge plans are made between.
        const WhoFn who_of = who_fn(std::move(who));
        // The local texts are read on a connection of their own, from the view taken under the hold.
        std::optional<SideConn> reading;
        TakeIn work = [&] {
          auto lock = hold(ctx, ws);
          reading.emplace(*lock);
          reading->begin_read();
          return take_in_read(*lock, base_snap ? &*base_snap : nullptr, theirs, who_of, true);
        }();
        take_in_fetch(work, reading->c());
        reading.reset();
        take_in_plan(work);
        // Fetched before the hold that writes them, so the window waits on no request.
        std::optional<VersionFiles> version_files;
        if (mode != "check" && mode != "auto") {
          trace::Phase pv("version files fetch");
          version_files = fetch_version_files(*client, *head);
        }
        auto lock = hold(ctx, ws);
        TakenIn got = take_in_write(*lock, work, "Came in from the team", true);
        work.tables.clear();
        TeamState now = team_state(*lock);
        for (const auto& c : got.clashes) {
          std::erase_if(now.clashes, [&](const PendingClash& o) {
            return o.table == c.table && o.key == c.key && o.nth == c.nth && o.column == c.column;
          });
          now.clashes.push_back(c);
        }
        const std::optional<TeamBase> was = std::move(base);
        base = TeamBase{*head, std::move(theirs)};
        // The base is saved at once unless a send follows, right after the lock is let go.
        const bool save_now = !(mode != "check" && !(mode == "auto" && !st.auto_send) && now.clashes.empty());
        if (!save_now) unsaved = true;
        save_team_state(*lock, now);
        if (!got.arrived.empty()) took_in = true;
        out.arrived.insert(out.arrived.end(), got.arrived.begin(), got.arrived.end());
        out.notes.insert(out.notes.end(), got.notes.begin(), got.notes.end());
        if (version_files) {
          trace::Phase pv("version files");
          merge_version_files(*lock, *version_files);
        }
        {
          HeldDb let_go(std::move(lock));  // before the base is stored
        }
        if (save_now) store_base(ctx, ws, base->id, base->snap, was ? &*was : nullptr);
      }

      if (mode == "check" || (mode == "auto" && !st.auto_send)) break;

      std::vector<sync::RepoFile> files;
      Snapshot local;
      std::optional<WorkspaceDiff> diff;
      size_t clashes = 0;
      std::optional<SideConn> side;
      {
        // The tables' texts are read after the hold, from the view taken in it.
        std::vector<Dataset> tables;
        {
          auto lock = hold(ctx, ws);
          trace::Phase ph("files form");
          side.emplace(*lock);
          side->begin_read();
          files = workspace_to_files_only(*lock, send_tables(cfg, base), [&](const Dataset& d) {
            Dataset t;
            t.info = d.info;
            t.tbl = d.tbl;
            tables.push_back(std::move(t));
            return std::string();
          });
          clashes = team_state(*lock).clashes.size();
        }
        trace::Phase ph("files form: tables");
        size_t k = 0;
        for (auto& f : files)
          if (f.path.starts_with(kTables)) f.content = table_to_csv(side->c(), tables.at(k++));
        side->end_read();
      }
      local = files_to_snap(files);
      // The comparison that names the change runs beside the check that there is one, as both read the
      // two snapshots whole; only when some text differs, so an unchanged workspace costs no comparison.
      std::future<WorkspaceDiff> diffing;
      if (base && (base->snap.manifest != local.manifest || base->snap.files != local.files))
        diffing = std::async(std::launch::async, [&] { return diff_snapshots(base->snap, local); });
      std::optional<trace::Phase> ph_differs(std::in_place, "differs");
      const bool changed = !base || differs(base->snap, local);
      ph_differs.reset();
      if (!changed) {
        out.sent = "nothing";
        break;
      }
      if (clashes) {
        out.sent = "held";
        break;
      }
      // Compared only once there is something to send.
      if (base) {
        trace::Phase ph("diff_snapshots");
        diff = diffing.valid() ? diffing.get() : diff_snapshots(base->snap, local);
      }
      std::vector<std::string> reasons = diff ? diff->reasons : std::vector<std::string>{};
      bool needs_look = false;
      if (cfg.no_auto_merge) {
        reasons.push_back("You've chosen to have everything looked at before it goes in.");
        needs_look = true;
      } else {
        needs_look = diff && diff->level == "risky";
      }
      const std::string message = diff ? describe(*diff) : "Your changes";

      if (needs_look && mode != "confirmed") {
        out.reasons = reasons;
        if (mode == "auto") {
          out.sent = "yours";
          break;
        }
        if (cfg.review_mode != "team" || alone(cfg, st.me)) {
          out.sent = "confirm";
          break;
        }
        if (!base) {
          out.sent = "yours";
          break;
        }
        refuse_old_relay(*client);
        std::string branch = kelvra::trimmed(cfg.branch);
        if (branch.empty() || branch == shared) branch = branch_for(st.me, shared);
        for (auto& f : files)
          if (f.path == kManifest) {
            kelvra::Json m = kelvra::Json::parse(f.content);
            m["team_base"] = base->id;
            f.content = m.dump();
          }
        client->push_onto(
            files, back_up_message(*client, kind, branch, *base, local, message), branch, base->id, std::nullopt, true);
        std::optional<uint64_t> number;
        try {
          for (const auto& r : client->list_reviews()) {
            auto rf = review_fields(r);
            if (rf.branch == branch && same_login(rf.who, st.me)) {
              // Sent back: this send answers the note, so it goes as a new request to be looked at afresh.
              if (!rf.sent_back_by.empty()) {
                client->close_review(static_cast<int64_t>(rf.number), "Sent again with changes.");
                break;
              }
              number = rf.number;
              break;
            }
          }
        } catch (const std::exception&) {
        }
        if (!number)
          number = review_fields(client->open_review(branch, shared, message, text_of_review_body(reasons))).number;
        out.review = number;
        out.sent = "waiting";
        break;
      }

      refuse_old_relay(*client);
      std::string id;
      // The new base's bodies go in on the side connection while the push is on its way; its id commits them.
      std::optional<BaseWrite> next;
      double push_ms = 0;
      auto pushing = std::async(std::launch::async, [&] {
        const auto t0 = std::chrono::steady_clock::now();
        struct Timed {
          const std::chrono::steady_clock::time_point& t0;
          double& ms;
          ~Timed() { ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); }
        } timed{t0, push_ms};
        if (!head || !base) {
          client->set_branch(shared);
          return client->push(files, message);
        }
        return client->push_onto(files, message, shared, base->id, std::nullopt, false);
      });
      try {
        trace::Phase ph("base save: bodies");
        next.emplace(side->c(), local, base ? &*base : nullptr);
      } catch (const std::exception&) {
        next.reset();
      }
      try {
        id = pushing.get();
        trace::add("push", push_ms);
      } catch (const kelvra::UserError& e) {
        const std::string why = e.what();
        if (why == "MOVED") continue;
        if (why == kLookOnlyGh) {
          out.sent = "look-only";
          break;
        }
        throw;
      }
      if (id == "MOVED") continue;
      unsaved = false;
      // A base taken in and not saved yet leaves the store naming another id, so all is written.
      bool saved = false;
      if (next) {
        try {
          next->commit(id);
          saved = true;
          side->checkpoint();
        } catch (const std::exception&) {
        }
      }
      next.reset();
      side.reset();
      {
        auto lock = hold(ctx, ws);
        trace::Phase ph("base save");
        if (!saved) save_team_base(*lock, id, local, base ? &*base : nullptr);
        sync_log_record(*lock, {PlaceResult{kind, true, id, now_secs()}});
      }
      out.commit = id;
      out.sent = "everyone";
      break;
    }
    keep_taken_in();
  } catch (...) {
    try {
      keep_taken_in();
    } catch (const std::exception&) {
    }
    throw;
  }

  trace::Phase ph_end("reviews and state");
  std::string me;
  {
    auto lock = hold(ctx, ws);
    me = team_me(*lock).value_or("");
  }
  uint64_t waiting = 0;
  try {
    auto [cfg, client] = client_for(state);
    for (const auto& r : client->list_reviews()) {
      const ReviewFields f = review_fields(r);
      // A change sent back waits on its author, not on anybody here.
      if (!same_login(f.who, me) && f.sent_back_by.empty()) ++waiting;
    }
  } catch (const std::exception&) {
    waiting = 0;
  }
  auto lock = hold(ctx, ws);
  TeamState fin = team_state(*lock);
  fin.last_checked = now_secs();
  fin.waiting = waiting;
  if (out.sent == "nothing" || out.sent == "everyone" || out.sent == "waiting") fin.held.reset();
  else if (out.sent == "confirm" || out.sent == "yours") fin.held = out.reasons;
  save_team_state(*lock, fin);
  out.checked_at = fin.last_checked;
  out.waiting = waiting;
  out.clashes = fin.clashes;
  if (took_in) out.tables = open_dataset_infos(*lock);
  return out;
}

}  // namespace db::team

namespace db::team {
namespace {

const dispatch::Register r_team_sync{{.name = "team_sync",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("mode")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      return kelvra::Json(team_cycle(c.state, c.args.get_or<std::string>("mode", "check")));
    }}};

}  // namespace
}  // namespace db::team
