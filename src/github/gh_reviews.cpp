// Reviews as pull requests, and team access as collaborators and invitations of the place's repository.
#include "github/gh.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Answers "" for a missing key as well as for an empty string, so code that must know the
// difference tests child(...).is_string().
std::string text_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Falls back to a shared null, so chained lookups need no checks in between. The reference lives
// as long as j does.
const Json& child(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// Counts nothing but a JSON true: a missing key, 1 or "true" all give false, so an unclear
// permission is read as not granted.
bool flag_at(const Json& j, const char* key) {
  const Json& v = child(j, key);
  return v.is_boolean() && v.get<bool>();
}

// No value for a missing, negative, fractional or non-number entry, while 0 is a proper answer.
// The invitation lists use this to leave out entries without a usable id.
std::optional<uint64_t> count_at(const Json& j, const char* key) {
  const Json& v = child(j, key);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

std::string st(uint16_t s) { return std::to_string(s); }

// Lets people type a login with its sign: " @ann " gives "ann". A text of nothing but blanks and @
// gives "".
std::string no_at(const std::string& login) {
  std::string n = kelvra::trim_ws(login);
  size_t at = n.find_first_not_of('@');
  return at == std::string::npos ? "" : n.substr(at);
}

// A 403 that is GitHub's rate limit takes the row of other statuses.
bool denied(const gh::Reply& r) { return r.status == 404 || (r.status == 403 && !r.rate_limited); }

}  // namespace

Json gh::pr_info(const Json& pr) {
  std::string user = text_at(child(pr, "user"), "login");
  // text_at alone would give "", so the missing login is tested for separately to show "?"
  // instead.
  if (!child(child(pr, "user"), "login").is_string()) user = "?";
  return Json{{"number", count_at(pr, "number").value_or(0)}, {"title", text_at(pr, "title")},
      {"head", text_at(child(pr, "head"), "ref")}, {"base", text_at(child(pr, "base"), "ref")}, {"user", user}};
}

// ---- reviews ----

std::vector<sync::Review> Gh::list_reviews() {
  // At most 30 open pulls are listed, and each one with a number costs a further request for its
  // reviews.
  gh::Reply r = get(repo_path() + "/pulls?state=open&per_page=30");
  if (r.status != 200) throw UserError("load reviews " + st(r.status));
  Json j = gh::parse(r.text);
  std::vector<sync::Review> out;
  if (j.is_array())
    for (auto& e : j) {
      // The pull list carries no decisions: they are read from each pull's reviews, in the order
      // given, as the relay lists them on the review itself. One that can't be read leaves none.
      if (auto n = e.find("number"); n != e.end() && n->is_number_integer()) {
        gh::Reply rv = get(repo_path() + "/pulls/" + std::to_string(n->get<int64_t>()) + "/reviews?per_page=100");
        if (rv.status == 200) {
          Json events = Json::array();
          const Json list = gh::parse(rv.text);
          if (list.is_array())
            for (const auto& x : list) {
              const std::string state = text_at(x, "state");
              const std::string who = text_at(child(x, "user"), "login");
              // Other states, such as COMMENTED, are no decision and make no event.
              if (state == "APPROVED") events.push_back({{"kind", "approved"}, {"actor", who}});
              else if (state == "CHANGES_REQUESTED")
                events.push_back({{"kind", "changes_requested"}, {"actor", who}, {"reason", text_at(x, "body")}});
            }
          // Set even when the list is empty: an empty "events" says that the reviews were read and
          // held no decision, while a pull whose reviews didn't answer 200 gets no such key.
          e["events"] = std::move(events);
        }
      }
      out.push_back(std::move(e));
    }
  return out;
}

// Returns the pull as GitHub sends it. Unlike list_reviews, it adds no "events".
sync::Review Gh::get_review(int64_t number) {
  gh::Reply r = get(repo_path() + "/pulls/" + std::to_string(number));
  if (r.status != 200) throw UserError("pr " + st(r.status));
  return gh::parse(r.text);
}

sync::Review Gh::open_review(
    const std::string& head, const std::string& base, const std::string& title, const std::string& text) {
  gh::Reply r =
      body("POST", repo_path() + "/pulls", Json{{"title", title}, {"head", head}, {"base", base}, {"body", text}});
  if (r.status == 201) return gh::parse(r.text);
  if (r.status == 422)
    throw UserError("Nothing to review — your branch matches “" + base + "” (no new changes to send).");
  throw UserError("send " + st(r.status) + " (" + gh::short_text(r.text) + ")");
}

void Gh::approve_review(int64_t number) {
  gh::Reply r = body("POST", repo_path() + "/pulls/" + std::to_string(number) + "/reviews", Json{{"event", "APPROVE"}});
  if (r.status == 200) return;
  // GitHub refuses an approval by the pull's own author with 422, so that status gets its own
  // message.
  if (r.status == 422) throw UserError("You can't approve your own pull request — a teammate has to.");
  throw UserError("approve " + st(r.status));
}

// Names the people whose latest decision is an approval. GitHub lists reviews oldest first, so a
// later state simply overwrites an earlier one.
std::vector<std::string> Gh::approvals(int64_t number) {
  gh::Reply r = get(repo_path() + "/pulls/" + std::to_string(number) + "/reviews?per_page=100");
  if (r.status != 200) throw UserError("Could not read who has reviewed this (" + st(r.status) + ").");
  Json j = gh::parse(r.text);
  std::vector<std::pair<std::string, std::string>> latest;
  if (j.is_array()) {
    for (const auto& rv : j) {
      std::string login = text_at(child(rv, "user"), "login");
      if (login.empty()) continue;
      std::string state = text_at(rv, "state");
      // A plain comment is no decision and must not replace one. Someone who approves and then
      // comments still counts; someone who approves and then requests changes doesn't.
      if (state == "COMMENTED") continue;
      auto it = std::find_if(latest.begin(), latest.end(), [&](const auto& p) { return p.first == login; });
      // Overwriting in place keeps people in the order in which they first decided.
      if (it != latest.end()) it->second = state;
      else latest.emplace_back(login, state);
    }
  }
  std::vector<std::string> out;
  for (const auto& [login, state] : latest)
    if (state == "APPROVED") out.push_back(login);
  return out;
}

void Gh::request_changes(int64_t number, const std::string& reason) {
  std::string why = kelvra::trim_ws(reason);
  // GitHub doesn't accept a request for changes without a text, so a blank reason gets a standard
  // one.
  if (why.empty()) why = "Changes requested.";
  gh::Reply r = body("POST", repo_path() + "/pulls/" + std::to_string(number) + "/reviews",
      Json{{"event", "REQUEST_CHANGES"}, {"body", why}});
  if (r.status == 200) return;
  if (r.status == 422)
    throw UserError("You can't request changes on your own submission — a teammate has to review it.");
  throw UserError("request changes (" + st(r.status) + ")");
}

// Posts the reason first and closes second. The status of the comment's reply isn't looked at; the
// close alone decides whether this call fails.
void Gh::close_review(int64_t number, const std::string& reason) {
  std::string base = repo_path();
  std::string why = kelvra::trim_ws(reason);
  if (!why.empty()) {
    try {
      // On GitHub a pull request is also an issue, and its general comments are posted under
      // /issues/ with the same number.
      body("POST", base + "/issues/" + std::to_string(number) + "/comments", Json{{"body", why}});
    } catch (const UserError&) {
      // The comment is a courtesy: the close goes ahead.
    }
  }
  gh::Reply r = body("PATCH", base + "/pulls/" + std::to_string(number), Json{{"state", "closed"}});
  if (r.status != 200) throw UserError("close (" + st(r.status) + ")");
}

void Gh::merge_review(int64_t number) {
  std::string path = repo_path() + "/pulls/" + std::to_string(number);
  // GitHub works out "mergeable" in the background and sends null until it knows, so the pull is
  // read again until a true or false appears. True leaves the loop, false throws, and anything
  // else counts as undecided.
  for (int undecided = 0;;) {
    gh::Reply r = get(path);
    if (r.status != 200) throw UserError("pr " + st(r.status));
    const Json pr = gh::parse(r.text);
    const Json& m = child(pr, "mergeable");
    if (m.is_boolean() && m.get<bool>()) break;
    if (m.is_boolean())
      throw UserError("This review has conflicting edits — the guided merge for that isn't built yet.");
    // GitHub is still working out whether it merges cleanly.
    gh::sleep_for(std::chrono::milliseconds(1200));
    // The sixth undecided answer ends the wait, after 6 pauses of 1.2 seconds, about 7 seconds in
    // all. The merge is then tried anyway, and GitHub's reply to it decides.
    if (++undecided > 5) break;
  }
  gh::Reply r = body("PUT", path + "/merge", Json{{"merge_method", "merge"}});
  if (r.status != 200) throw UserError("merge " + st(r.status) + " (" + gh::short_text(r.text) + ")");
}

// ---- team access ----

std::optional<std::vector<gh::Collaborator>> Gh::collaborators() const {
  gh::Reply r = get(repo_path() + "/collaborators?affiliation=all&per_page=100");
  // No value means this account may not see the list, which callers can tell from a list that is
  // empty.
  if (denied(r)) return std::nullopt;
  if (r.status != 200) throw UserError("Couldn't read who's in on GitHub (" + st(r.status) + ").");
  Json j = gh::parse(r.text);
  std::vector<gh::Collaborator> out;
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!child(e, "login").is_string()) continue;
    const Json& p = child(e, "permissions");
    // An entry without "permissions" is kept with both flags false.
    out.push_back({child(e, "login").get<std::string>(), flag_at(p, "push"), flag_at(p, "admin")});
  }
  return out;
}

std::optional<std::vector<gh::PendingInvitation>> Gh::invitations() const {
  gh::Reply r = get(repo_path() + "/invitations?per_page=100");
  if (denied(r)) return std::nullopt;
  if (r.status != 200) throw UserError("Couldn't read the invitations on GitHub (" + st(r.status) + ").");
  Json j = gh::parse(r.text);
  std::vector<gh::PendingInvitation> out;
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    auto id = count_at(e, "id");
    const Json& login = child(child(e, "invitee"), "login");
    // The id is needed to cancel the invitation and the login to show whom it is for; an entry
    // lacking either is left out.
    if (!id || !login.is_string()) continue;
    out.push_back({*id, login.get<std::string>(), text_at(e, "created_at"), text_at(e, "permissions") == "read"});
  }
  return out;
}

std::vector<gh::Invitation> Gh::my_invitations() const {
  // These belong to the signed-in user and not to one repository, so the path doesn't start from
  // repo_path(). A refusal throws here, whereas invitations() answers no value for it.
  gh::Reply r = get("/user/repository_invitations?per_page=100");
  if (r.status != 200) throw UserError("Couldn't read your invitations on GitHub (" + st(r.status) + ").");
  Json j = gh::parse(r.text);
  std::vector<gh::Invitation> out;
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    auto id = count_at(e, "id");
    const Json& repo = child(e, "repository");
    const Json& owner = child(child(repo, "owner"), "login");
    const Json& name = child(repo, "name");
    if (!id || !owner.is_string() || !name.is_string()) continue;
    out.push_back({*id, owner.get<std::string>(), name.get<std::string>(), text_at(child(e, "inviter"), "login"),
        text_at(e, "created_at"), text_at(e, "permissions") == "read"});
  }
  return out;
}

// True when GitHub made a new invitation (201), false when there was nothing to invite to because
// the person already has access (204).
bool Gh::invite(const std::string& login, bool look_only, bool with_permission) const {
  std::string base = repo_path();
  // Without with_permission an empty object is sent and look_only has no effect; the level of
  // access is then left to GitHub.
  Json b = with_permission ? Json{{"permission", look_only ? "pull" : "push"}} : Json::object();
  gh::Reply r = body("PUT", base + "/collaborators/" + http::segment(no_at(login)), b);
  if (r.status == 201) return true;
  if (r.status == 204) return false;
  // A 403 that comes from the rate limit isn't counted as denied, so it falls through to the last
  // message instead of blaming missing rights.
  if (denied(r)) throw UserError("Only whoever manages this workspace on GitHub can invite people to it.");
  if (r.status == 422) throw UserError("GitHub wouldn't send that invite: " + gh::short_text(r.text));
  throw UserError("Couldn't send the invite (" + st(r.status) + ").");
}

void Gh::accept_invitation(uint64_t id) const {
  gh::Reply r = body("PATCH", "/user/repository_invitations/" + std::to_string(id), Json::object());
  if (r.status == 200 || r.status == 204) return;
  if (r.status == 404)
    throw UserError("That invitation isn't there any more — it may have been cancelled, or already taken up.");
  throw UserError("Couldn't accept the invitation (" + st(r.status) + ").");
}

void Gh::cancel_invitation(uint64_t id) const {
  gh::Reply r = body("DELETE", repo_path() + "/invitations/" + std::to_string(id), Json::object());
  // A 404 means the invitation is already gone, which is what was asked for, so cancelling twice
  // succeeds.
  if (r.status == 204 || r.status == 404) return;
  throw UserError("Couldn't cancel that invite (" + st(r.status) + ").");
}

// The login goes out as given: invite strips blanks and a leading @, this doesn't, so pass it as
// collaborators() returned it. Someone who is already gone (404) counts as removed.
void Gh::remove_collaborator(const std::string& login) const {
  gh::Reply r = body("DELETE", repo_path() + "/collaborators/" + http::segment(login), Json::object());
  if (r.status == 204 || r.status == 404) return;
  throw UserError("Couldn't take " + login + " off this workspace (" + st(r.status) + ").");
}

}  // namespace db
