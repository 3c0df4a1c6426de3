// The team panel's whole picture of the main window's team: members, reviews waiting, the shared feed, rights and settings.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/app_state.hpp"
#include "team/team_state.hpp"

namespace db::team {

struct Member {
  std::string login;
  std::string name;
  std::string role;  // "owner", "works", "looks", "invited"
  std::string last;
  std::string doing;
  std::optional<uint64_t> invite;
  bool you = false;
};

struct FeedItem {
  std::string id, when, who, message;
};

struct ReviewItem {
  uint64_t number = 0;
  std::string title, who, when;
  bool mine = false;
  std::string sent_back_by, sent_back;
};

struct Person {
  std::string login, name, since;
};

struct TeamOverview {
  bool on = false;
  std::string kind, me, owner, repo, url;
  bool org = false, can_invite = false, can_write = false;
  std::vector<Member> people;
  std::vector<ReviewItem> reviews;
  std::vector<FeedItem> feed;
  uint32_t every = 5;
  bool auto_send = true;
  std::string mode;
  bool no_auto_merge = false;
  uint64_t guarded = 0;
  std::vector<PendingClash> clashes;
  int64_t last_checked = 0;
  std::map<std::string, std::string> names;
  std::optional<std::vector<std::string>> held;
  bool alone = false;
};

void to_json(kelvra::Json& j, const Member& m);
void to_json(kelvra::Json& j, const FeedItem& f);
void to_json(kelvra::Json& j, const ReviewItem& r);
void to_json(kelvra::Json& j, const Person& p);
void to_json(kelvra::Json& j, const TeamOverview& o);

// Network failures show only in the answer. Throws UserError for the
// workspace lock and an unreachable place.
TeamOverview overview(kelvra::AppState& state);

}  // namespace db::team
