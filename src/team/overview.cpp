// The team overview: who has access and what each last did, reviews waiting, the shared feed, and the display-name cache.
#include "team/overview.hpp"

#include <algorithm>
#include <limits>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "fields/masking.hpp"
#include "github/gh.hpp"
#include "places/places.hpp"
#include "relay/relay_client.hpp"
#include "team/places.hpp"
#include "team/team_versions.hpp"
#include "util/ascii.hpp"
#include "util/iso_utc.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db::team {

// Builds the team panel's answer in one pass and registers it as a command that returns it as
// JSON. Local state is read under the database lock, which is then let go while the place is asked
// for history, reviews, access and invitations. The feed and the caller's login come first,
// because the member list takes last activity and the "you" mark from them. Once client_for has
// connected, a failed request leaves a gap or a default in the answer and does not end the call.
// At the end the lock is taken again to store the names found and the number of reviews waiting.
template <class V>
void fields(V& v, Member& m) {
  v.req("login", m.login);
  v.req("name", m.name);
  v.req("role", m.role);
  v.req("last", m.last);
  v.req("doing", m.doing);
  v.req("invite", m.invite);
  v.req("you", m.you);
}
template <class V>
void fields(V& v, FeedItem& f) {
  v.req("id", f.id);
  v.req("when", f.when);
  v.req("who", f.who);
  v.req("message", f.message);
}
template <class V>
void fields(V& v, ReviewItem& r) {
  v.req("number", r.number);
  v.req("title", r.title);
  v.req("who", r.who);
  v.req("when", r.when);
  v.req("mine", r.mine);
  v.req("sent_back_by", r.sent_back_by);
  v.req("sent_back", r.sent_back);
}
template <class V>
void fields(V& v, Person& p) {
  v.req("login", p.login);
  v.req("name", p.name);
  v.req("since", p.since);
}
// The keys are the shape of the command's answer, so renaming one here changes what its callers
// receive.
template <class V>
void fields(V& v, TeamOverview& o) {
  v.req("on", o.on);
  v.req("kind", o.kind);
  v.req("me", o.me);
  v.req("owner", o.owner);
  v.req("repo", o.repo);
  v.req("url", o.url);
  v.req("org", o.org);
  v.req("can_invite", o.can_invite);
  v.req("can_write", o.can_write);
  v.req("people", o.people);
  v.req("reviews", o.reviews);
  v.req("feed", o.feed);
  v.req("every", o.every);
  v.req("auto_send", o.auto_send);
  v.req("mode", o.mode);
  v.req("no_auto_merge", o.no_auto_merge);
  v.req("guarded", o.guarded);
  v.req("clashes", o.clashes);
  v.req("last_checked", o.last_checked);
  v.req("names", o.names);
  v.req("held", o.held);
  v.req("alone", o.alone);
}
// These supply the to_json functions the header declares, working from the field lists above.
// TeamOverview holds lists of the other types, so its JSON depends on their writers too.
KELVRA_JSON_WRITER(Member)
KELVRA_JSON_WRITER(FeedItem)
KELVRA_JSON_WRITER(ReviewItem)
KELVRA_JSON_WRITER(Person)
KELVRA_JSON_WRITER(TeamOverview)

namespace {

using kelvra::Json;

// Gives the key for spotting duplicate logins. It folds ASCII letters only, in step with
// same_login, so "Ann" and "ann" count as one person.
std::string folded(std::string s) {
  for (char& c : s) c = kelvra::ascii_lower(c);
  return s;
}

// A missing key, a value that isn't a string and a j that isn't an object all give an empty
// string, so callers need no checks of their own.
std::string text_at(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// An integer that fits in 64 signed bits, in decimal; anything else is empty.
std::string whole_number(const Json& j, const char* key) {
  if (!j.is_object() || !j.contains(key)) return "";
  const Json& v = j[key];
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
    return std::to_string(v.get<uint64_t>());
  return "";
}

// Lower than any real time, so in a newest-first sort a member without a time lands behind those
// who have one.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// A time as the place gave it (its dates, or bare Unix seconds from a relay's
// access list) in one form, ISO in UTC; empty when it doesn't read as a time.
std::string one_form(const std::string& when) {
  const std::string t = kelvra::trimmed(when);
  // Eighteen digits at most keeps std::stoll within 64 bits. A longer run of digits goes on to the
  // ISO reader below. For example "1700000000" becomes the ISO form of 2023-11-14 22:13:20 UTC.
  if (!t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }) && t.size() <= 18)
    return iso_utc(std::stoll(t));
  if (auto secs = iso_utc_secs(t)) return iso_utc(*secs);
  return "";
}

// Returns the first match in feed order, or null. The pointer goes into the feed's own storage, so
// it holds only while that vector is left unchanged.
const FeedItem* feed_of(const std::vector<FeedItem>& feed, const std::string& login) {
  for (const auto& f : feed)
    if (same_login(f.who, login)) return &f;
  return nullptr;
}

// Without a feed entry the member stays as it was, which lets the relay branch see an empty last
// and fall back to last_seen.
void from_feed(Member& m, const std::vector<FeedItem>& feed) {
  if (const FeedItem* f = feed_of(feed, m.login)) {
    m.last = f->when;
    m.doing = f->message;
  }
}

// Members from the feed's authors, when the place won't say who has access.
void feed_members(
    std::vector<Member>& out, const std::vector<FeedItem>& feed, const std::string& me, const std::string& owner) {
  // One member per author: the first entry in feed order supplies the time and message, and later
  // ones by the same login in any letter case are skipped.
  std::vector<std::string> taken;
  for (const auto& f : feed) {
    const std::string key = folded(f.who);
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
    taken.push_back(key);
    Member m;
    m.login = f.who;
    // The relay branch passes an empty owner, so there each author gets "works".
    m.role = !owner.empty() && same_login(f.who, owner) ? "owner" : "works";
    m.last = f.when;
    m.doing = f.message;
    m.you = same_login(m.login, me);
    out.push_back(std::move(m));
  }
}

}  // namespace

TeamOverview overview(kelvra::AppState& state) {
  TeamCtx ctx(state);
  TeamOverview o;
  TeamState st;
  {
    auto lock = ctx.db();
    st = team_state(*lock);
    // Counts columns, not tables: two tables with 2 and 3 guarded columns give 5.
    for (const auto& [table, cols] : lock->guarded().columns) o.guarded += cols.size();
  }
  // Stands outside any try, so a place that can't be reached ends the call with client_for's
  // UserError. It reads the workspace database itself, which is why the lock above sits in its own
  // scope.
  auto [cfg, client] = client_for(state);
  o.on = st.on;
  o.kind = kind_label(cfg);
  o.owner = cfg.owner;
  o.repo = cfg.repo;
  o.url = cfg.url;
  o.every = st.every;
  o.auto_send = st.auto_send;
  o.mode = cfg.review_mode.empty() ? "solo" : cfg.review_mode;
  o.no_auto_merge = cfg.no_auto_merge;
  o.clashes = st.clashes;
  o.last_checked = st.last_checked;
  o.held = st.held;

  o.me = st.me;
  // The stored login wins, and the place is asked only when there is none. If that fails too, me
  // stays empty and no row is added for the caller further down.
  if (o.me.empty()) try {
      o.me = client->login();
    } catch (const std::exception&) {
      o.me.clear();
    }
  try {
    // Must run before the members are built, since from_feed and feed_members read o.feed. A
    // failure empties the feed again, so a half-filled one is never shown.
    for (const auto& c : client->history(shared_of(cfg), 60)) o.feed.push_back({c.id, c.date, author_of(c), c.message});
  } catch (const std::exception&) {
    o.feed.clear();
  }
  try {
    for (const auto& r : client->list_reviews()) {
      ReviewFields f = review_fields(r);
      o.reviews.push_back({f.number, f.title, f.who, f.when, same_login(f.who, o.me), f.sent_back_by, f.sent_back});
    }
  } catch (const std::exception&) {
    o.reviews.clear();
  }

  // Starts from the cached names, so only logins not yet in it cost a request below.
  std::map<std::string, std::string> names = st.names;
  std::vector<Member> people;
  if (cfg.is_relay()) {
    o.can_write = true;
    std::optional<Json> access;
    try {
      access = Relay(PlaceConfig(cfg)).get("/v1/access");
    } catch (const std::exception&) {
    }
    // Getting the access list is what sets can_invite. Without it the members come from the feed's
    // authors.
    if (access) {
      o.can_invite = true;
      std::vector<std::string> taken;
      if (access->is_object() && access->contains("people") && (*access)["people"].is_array())
        for (const auto& p : (*access)["people"]) {
          Member m;
          m.login = text_at(p, "name");
          const std::string key = folded(m.login);
          if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
          taken.push_back(key);
          m.role = text_at(p, "role") == "owner" ? "owner" : "works";
          from_feed(m, o.feed);
          // Activity in the feed goes first; last_seen fills in only when the feed has nothing by
          // this person. It is bare seconds here and gets its ISO form later from one_form.
          if (m.last.empty()) m.last = whole_number(p, "last_seen");
          m.you = same_login(m.login, o.me);
          people.push_back(std::move(m));
        }
      if (access->is_object() && access->contains("pending") && (*access)["pending"].is_array())
        for (const auto& p : (*access)["pending"]) {
          Member m;
          m.login = text_at(p, "name");
          m.role = "invited";
          // For a relay invitation last holds when it expires, while for a GitHub one below it
          // holds when it was created.
          m.last = whole_number(p, "expires");
          people.push_back(std::move(m));
        }
    } else {
      feed_members(people, o.feed, o.me, "");
    }
  } else {
    Gh gh{PlaceConfig(cfg)};
    try {
      gh::RepoAccess a = gh.repo_access();
      o.org = a.is_org;
      o.can_write = a.can_push;
      o.can_invite = a.is_admin;
    } catch (const std::exception&) {
      // When the rights can't be read, writing is assumed and inviting is not.
      o.org = false;
      o.can_write = true;
      o.can_invite = false;
    }
    std::optional<std::vector<gh::Collaborator>> collaborators;
    try {
      collaborators = gh.collaborators();
    } catch (const std::exception&) {
    }
    // Empty both when the request threw and when the place gave no list; either way the feed's
    // authors stand in, with cfg.owner still marked as owner.
    if (collaborators) {
      for (const auto& c : *collaborators) {
        Member m;
        m.login = c.login;
        // The owner is told by login, whatever the push right says. Among the others, push access
        // separates "works" from "looks".
        m.role = same_login(c.login, cfg.owner) ? "owner" : c.push ? "works" : "looks";
        from_feed(m, o.feed);
        m.you = same_login(m.login, o.me);
        people.push_back(std::move(m));
      }
    } else {
      feed_members(people, o.feed, o.me, cfg.owner);
    }
    try {
      if (auto invites = gh.invitations())
        for (const auto& i : *invites) {
          Member m;
          m.login = i.login;
          m.role = "invited";
          m.last = i.created;
          m.invite = i.id;
          people.push_back(std::move(m));
        }
    } catch (const std::exception&) {
    }
    for (const auto& m : people) {
      // A stored empty name counts as known, so someone without a display name isn't looked up on
      // each call. A lookup that fails stores nothing and is tried again next time.
      if (names.count(m.login)) continue;
      try {
        if (auto u = gh.user(m.login)) names[m.login] = u->name;
      } catch (const std::exception&) {
      }
    }
  }

  const bool found_me = std::any_of(people.begin(), people.end(), [](const Member& m) { return m.you; });
  // The caller may be missing from the list, for instance when it was built from a feed without
  // their changes, so a row is added for them.
  if (!o.me.empty() && !found_me) {
    Member m;
    m.login = o.me;
    m.role = same_login(o.me, cfg.owner) ? "owner" : "works";
    from_feed(m, o.feed);
    m.you = true;
    people.insert(people.begin(), std::move(m));
  }
  // Has to come before the sort, which reads last as an ISO time. A time that can't be read
  // becomes empty here and sorts as having none.
  for (auto& m : people) {
    auto it = names.find(m.login);
    m.name = it != names.end() && !kelvra::trimmed(it->second).empty() ? it->second : "";
    m.last = one_form(m.last);
  }
  // The caller comes first, then the owner, then other members, and invitations last. Within a
  // group the newest activity leads, and the stable sort keeps the order of equal times.
  std::stable_sort(people.begin(), people.end(), [](const Member& a, const Member& b) {
    if (a.you != b.you) return a.you;
    const bool ai = a.role == "invited", bi = b.role == "invited";
    // When just one of the two is invited, a goes first exactly when b is the invited one.
    if (ai != bi) return bi;
    const bool ao = a.role == "owner", bo = b.role == "owner";
    if (ao != bo) return ao;
    // Newest first, as times; a member with no time comes after those with one.
    return iso_utc_secs(a.last).value_or(kNoTime) > iso_utc_secs(b.last).value_or(kNoTime);
  });
  o.people = std::move(people);

  uint64_t waiting = 0;
  // The caller's own reviews don't wait on the caller, so 3 open reviews with 1 of them mine count
  // as 2.
  for (const auto& r : o.reviews) waiting += r.mine ? 0 : 1;
  {
    auto lock = ctx.db();
    // The state is read afresh instead of saving st, because it may have changed while the lock
    // was free during the requests. Only names and waiting are overwritten.
    TeamState now = team_state(*lock);
    now.names = names;
    now.waiting = waiting;
    save_team_state(*lock, now);
  }
  o.names = std::move(names);
  // Asks the place for its access list once more, so it runs after the lock is released. A failure
  // there counts as not alone.
  o.alone = alone(cfg, o.me);
  return o;
}

namespace {

const dispatch::Register r_team_overview{{.name = "team_overview",
    .kind = dispatch::Kind::Blocking,
    .params = {},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json { return kelvra::Json(overview(c.state)); }}};

}  // namespace
}  // namespace db::team
