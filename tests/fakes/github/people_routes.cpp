// The GitHub stand-in's people: accounts by token, /users, collaborators, and repository invitations both ways.
#include <algorithm>

#include "fakes/github/github_stand_in.hpp"

namespace fake_github {

namespace {

// Logins and owner/name pairs go through this before they are compared or used as map keys, so
// "Ann" and "ann" are one account while answers keep the spelling first given. The cast matters
// because tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void reply(httplib::Response& res, int status, const J& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void not_found(httplib::Response& res) { reply(res, 404, J{{"message", "Not Found"}}); }
void forbidden(httplib::Response& res) { reply(res, 403, J{{"message", "Must have admin rights to Repository."}}); }

// GitHub's words for a collaborator permission on an invitation.
std::string invite_word(const std::string& permission) {
  // Whatever is neither pull nor admin becomes write. permission_of() turns that back into push,
  // so "maintain" goes out as "write" and comes back as "push".
  if (permission == "pull") return "read";
  if (permission == "admin") return "admin";
  return "write";
}
std::string permission_of(const std::string& word) {
  if (word == "read") return "pull";
  if (word == "admin") return "admin";
  return "push";
}

// "permissions" carries the invitation word (read, write, admin), not the pull, push or admin kept
// in a repository's people.
J invite_json(const Invite& i) {
  return J{{"id", i.id},
      {"repository", {{"name", i.repo}, {"owner", {{"login", i.owner}}}, {"full_name", i.owner + "/" + i.repo}}},
      {"invitee", {{"login", i.invitee}}}, {"inviter", {{"login", i.inviter}}}, {"permissions", i.permission},
      {"created_at", i.created}};
}

}  // namespace

// An empty name is stored as JSON null. Adding a login again under another token replaces the
// account but leaves the earlier token in place.
void StandIn::add_user(const std::string& login, const std::string& token, const std::string& name) {
  std::lock_guard<std::mutex> g(m_);
  tokens_[token] = login;
  users_[lower(login)] = J{{"login", login}, {"name", name.empty() ? J(nullptr) : J(name)},
      {"created_at", "2020-01-01T00:00:00Z"}, {"type", "User"}};
}

// No token is entered for an organisation, so this gives /users something to find but nobody to
// sign in as.
void StandIn::add_org(const std::string& login) {
  std::lock_guard<std::mutex> g(m_);
  users_[lower(login)] =
      J{{"login", login}, {"name", login}, {"created_at", "2019-01-01T00:00:00Z"}, {"type", "Organization"}};
}

// Grants access at once, with no invitation in between. The repository has to be added first, or
// this throws. The key is lower-cased; the login in the value keeps its spelling for listings.
void StandIn::add_collaborator(
    const std::string& owner, const std::string& name, const std::string& login, const std::string& permission) {
  std::lock_guard<std::mutex> g(m_);
  auto it = repos_.find(lower(owner + "/" + name));
  if (it == repos_.end()) throw std::runtime_error("no such repository");
  it->second.people[lower(login)] = {login, permission};
}

std::vector<Invite> StandIn::invites() {
  std::lock_guard<std::mutex> g(m_);
  return invites_;
}

// Unscoped callers get the repository's own push and admin flags. Otherwise the owner has full
// rights, a collaborator has what the stored permission says, and a stranger can at most see a
// public repository.
StandIn::Rights StandIn::rights(const Repo& r, const std::string& who, bool scoped) const {
  if (!scoped) return {true, r.push, r.admin};
  if (lower(who) == lower(r.owner)) return {true, true, true};
  auto it = r.people.find(lower(who));
  if (it == r.people.end()) return {!r.is_private, false, false};
  const std::string& p = it->second.second;
  return {true, p == "push" || p == "admin", p == "admin"};
}

// Returns true once it has answered, false to leave the request to the caller. It takes no lock
// although it changes what the set-up methods guard with m_, so the caller must hold that. For
// /repos/ann/data/collaborators/bob, s has five parts and s[4] is "bob".
bool StandIn::route_people(const std::string& method, const std::vector<std::string>& s, const J& in,
    const std::string& who, bool scoped, httplib::Response& res) {
  const size_t n = s.size();
  // ---- the account ----
  if (n == 1 && s[0] == "user" && method == "GET") {
    reply(res, 200, J{{"login", who}, {"type", "User"}});
    return true;
  }
  if (n == 2 && s[0] == "users" && method == "GET") {
    // With no accounts set up, any login is answered with a made-up user. Once one account or
    // organisation is added, unknown logins get 404.
    if (auto it = users_.find(lower(s[1])); it != users_.end()) reply(res, 200, it->second);
    else if (!users_.empty()) not_found(res);
    else reply(res, 200, J{{"login", s[1]}, {"name", s[1]}, {"created_at", "2020-01-01T00:00:00Z"}, {"type", "User"}});
    return true;
  }
  if (n >= 2 && s[0] == "user" && s[1] == "repository_invitations") {
    if (n == 2 && method == "GET") {
      J out = J::array();
      for (const auto& i : invites_)
        if (lower(i.invitee) == lower(who)) out.push_back(invite_json(i));
      reply(res, 200, out);
      return true;
    }
    if (n == 3 && method == "PATCH") {
      const uint64_t id = std::strtoull(s[2].c_str(), nullptr, 10);
      // The invitee has to match as well as the id, so somebody else's invitation answers 404 as
      // if it didn't exist.
      auto it = std::find_if(invites_.begin(), invites_.end(),
          [&](const Invite& i) { return i.id == id && lower(i.invitee) == lower(who); });
      if (it == invites_.end()) {
        not_found(res);
        return true;
      }
      // The collaborator is written before the erase, which invalidates the iterator. If the
      // repository is gone, the invitation is still used up and answers 204.
      if (auto r = repos_.find(lower(it->owner + "/" + it->repo)); r != repos_.end())
        r->second.people[lower(it->invitee)] = {it->invitee, permission_of(it->permission)};
      invites_.erase(it);
      res.status = 204;
      return true;
    }
    return false;
  }
  if (n < 4 || s[0] != "repos" || (s[3] != "collaborators" && s[3] != "invitations")) return false;

  // ---- one repository's people ----
  auto rit = repos_.find(lower(s[1] + "/" + s[2]));
  if (rit == repos_.end()) {
    not_found(res);
    return true;
  }
  Repo& r = rit->second;
  const Rights can = rights(r, who, scoped);
  // A repository the caller may not see answers just like an absent one, so its existence isn't
  // given away.
  if (!can.see) {
    not_found(res);
    return true;
  }
  if (s[3] == "collaborators") {
    if (n == 4 && method == "GET") {
      // Only those who may push see the list, as on GitHub.
      if (!scoped) {
        reply(res, 200, J::array());
        return true;
      }
      if (!can.push) {
        forbidden(res);
        return true;
      }
      J out = J::array();
      // The owner's rights don't come from r.people, so the owner is listed separately. An
      // organisation is no person and is left out.
      if (r.owner_type != "Organization")
        out.push_back(J{{"login", r.owner}, {"permissions", {{"pull", true}, {"push", true}, {"admin", true}}}});
      for (const auto& [k, p] : r.people)
        out.push_back(J{{"login", p.first},
            {"permissions", {{"pull", true}, {"push", p.second != "pull"}, {"admin", p.second == "admin"}}}});
      reply(res, 200, out);
      return true;
    }
    if (n != 5 || (method != "PUT" && method != "DELETE")) return false;
    if (!can.admin) {
      forbidden(res);
      return true;
    }
    const std::string login = s[4];
    if (method == "DELETE") {
      // erase() returns how many entries went, so 0 means the login was no collaborator. A pending
      // invitation isn't touched here.
      if (!r.people.erase(lower(login))) not_found(res);
      else res.status = 204;
      return true;
    }
    // Someone who already has access gets 204 and no invitation.
    if (lower(login) == lower(r.owner) || r.people.count(lower(login))) {
      res.status = 204;
      return true;
    }
    const std::string word = invite_word(in.is_object() ? in.value("permission", "push") : "push");
    // Inviting the same login again changes the word on the open invitation and keeps its id, so
    // no second one appears.
    for (auto& i : invites_)
      if (lower(i.owner) == lower(r.owner) && lower(i.repo) == lower(r.name) && lower(i.invitee) == lower(login)) {
        i.permission = word;
        reply(res, 201, invite_json(i));
        return true;
      }
    // Braces evaluate left to right, so the date sees the counter already raised: with
    // next_invite_ at 1, the id is 1 and the date 2026-02-03. The remainder keeps the day between
    // 1 and 9, which the fixed "0" relies on.
    Invite i{next_invite_++, r.owner, r.name, login, who, word,
        "2026-02-0" + std::to_string(1 + next_invite_ % 9) + "T00:00:00Z"};
    invites_.push_back(i);
    reply(res, 201, invite_json(i));
    return true;
  }
  // invitations
  if (!can.admin) {
    forbidden(res);
    return true;
  }
  if (n == 4 && method == "GET") {
    J out = J::array();
    for (const auto& i : invites_)
      if (lower(i.owner) == lower(r.owner) && lower(i.repo) == lower(r.name)) out.push_back(invite_json(i));
    reply(res, 200, out);
    return true;
  }
  if (n == 5 && method == "DELETE") {
    const uint64_t id = std::strtoull(s[4].c_str(), nullptr, 10);
    // The id must belong to this repository; an id from another one answers 404.
    auto it = std::find_if(invites_.begin(), invites_.end(), [&](const Invite& i) {
      return i.id == id && lower(i.owner) == lower(r.owner) && lower(i.repo) == lower(r.name);
    });
    if (it == invites_.end()) {
      not_found(res);
      return true;
    }
    invites_.erase(it);
    res.status = 204;
    return true;
  }
  return false;
}

}  // namespace fake_github
