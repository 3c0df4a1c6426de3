// A workspace's sync-place configuration: the record, its stored JSON form, loading and saving.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

// Stored under the __kv key "gh_config". Every kind other than exactly "relay"
// is a GitHub place. `token` lives only in memory and is never written.
struct PlaceConfig {
  std::string kind;
  std::string url;
  std::string owner;
  std::string repo;
  std::string branch;
  std::string base;
  std::optional<std::string> token_id;
  bool per_change_branches = false;
  bool no_auto_merge = false;
  std::string review_mode;
  std::vector<std::string> only_tables;
  std::string share_owner;
  std::string share_repo;
  std::string share_branch;
  std::vector<std::string> share_tables;
  std::vector<std::string> share_keep;
  std::unique_ptr<PlaceConfig> mirror;  // the other kind's place; copies are deep
  std::string token;

  PlaceConfig() = default;
  PlaceConfig(const PlaceConfig& o);
  PlaceConfig& operator=(const PlaceConfig& o);
  PlaceConfig(PlaceConfig&&) noexcept = default;
  PlaceConfig& operator=(PlaceConfig&&) noexcept = default;
  ~PlaceConfig() = default;

  bool is_relay() const { return kind == "relay"; }
};

// The stored form: the sixteen fields in order, then "mirror" when present.
void to_json(kelvra::Json& j, const PlaceConfig& c);
void read_value(const kelvra::Json& j, PlaceConfig& c);
// Strict: a mistyped value, a repeated key or trailing text refuses the whole
// text (JsonError); unknown keys (an old "token" among them) are skipped.
PlaceConfig parse_gh_config(const std::string& text);

// The stored configuration, or the default one when nothing readable is stored.
PlaceConfig gh_load_config(DbInner& db);
// Replaces the stored value; a failure is dropped.
void gh_save_config(DbInner& db, const PlaceConfig& c);
// Removes a token that older versions kept inside the stored value and gives it.
std::optional<std::string> take_legacy_gh_token(DbInner& db);

}  // namespace db
