// The place configuration's field list, its nested mirror, and its __kv record.
#include "places/place_config.hpp"

#include "db/db_inner.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

// Copies a place configuration deeply, maps it to and from JSON, and loads and saves it under one
// key of the workspace database. One field list serves both reading and writing; the mirror is
// handled beside it because it nests a whole record of the same type. Loading gives the defaults
// for missing or unreadable text. Taking out an old token reads the raw JSON first and then
// rewrites the record through the same load and save.
PlaceConfig::PlaceConfig(const PlaceConfig& o)
    : kind(o.kind),
      url(o.url),
      owner(o.owner),
      repo(o.repo),
      branch(o.branch),
      base(o.base),
      token_id(o.token_id),
      per_change_branches(o.per_change_branches),
      no_auto_merge(o.no_auto_merge),
      review_mode(o.review_mode),
      only_tables(o.only_tables),
      share_owner(o.share_owner),
      share_repo(o.share_repo),
      share_branch(o.share_branch),
      share_tables(o.share_tables),
      share_keep(o.share_keep),
      mirror(o.mirror ? std::make_unique<PlaceConfig>(*o.mirror) : nullptr),
      token(o.token) {}

PlaceConfig& PlaceConfig::operator=(const PlaceConfig& o) {
  if (this != &o) {
    // Copying before moving leaves this object unchanged if the copy throws. It also keeps an
    // assignment from its own mirror valid, since the source is read before the move frees it.
    PlaceConfig copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// Missing keys keep the defaults; a present one must have its exact type.
template <class V>
void fields(V& v, PlaceConfig& c) {
  v.dflt("kind", c.kind);
  v.dflt("url", c.url);
  v.dflt("owner", c.owner);
  v.dflt("repo", c.repo);
  v.dflt("branch", c.branch);
  v.dflt("base", c.base);
  v.dflt("token_id", c.token_id);
  v.dflt("per_change_branches", c.per_change_branches);
  v.dflt("no_auto_merge", c.no_auto_merge);
  v.dflt("review_mode", c.review_mode);
  v.dflt("only_tables", c.only_tables);
  v.dflt("share_owner", c.share_owner);
  v.dflt("share_repo", c.share_repo);
  v.dflt("share_branch", c.share_branch);
  v.dflt("share_tables", c.share_tables);
  v.dflt("share_keep", c.share_keep);
}

// The mirror is a place of its own, nested and written only when set; the token never is.
void to_json(Json& j, const PlaceConfig& c) {
  kelvra::write_fields(j, c);
  if (c.mirror) j["mirror"] = Json(*c.mirror);
}

void read_value(const Json& j, PlaceConfig& c) {
  if (!j.is_object()) throw kelvra::JsonError("invalid type: " + kelvra::describe(j) + ", expected a map");
  kelvra::read_fields(j, c, "PlaceConfig");
  auto m = j.find("mirror");
  // The nested record comes back through this same function, so a mistyped value inside the mirror
  // refuses the whole configuration, not just the mirror.
  if (m != j.end() && !m->is_null()) c.mirror = std::make_unique<PlaceConfig>(kelvra::read_as<PlaceConfig>(*m));
}

PlaceConfig parse_gh_config(const std::string& text) {
  return kelvra::read_as<PlaceConfig>(kelvra::parse_strict(text));
}

PlaceConfig gh_load_config(DbInner& db) {
  KvRead got = db.get_kv_checked("gh_config");
  if (!got.present()) return {};
  try {
    return parse_gh_config(got.text);
  } catch (const std::exception&) {
    return {};  // unreadable: the stored text stays until the next save
  }
}

void gh_save_config(DbInner& db, const PlaceConfig& c) { db.save_json_kv("gh_config", Json(c)); }

std::optional<std::string> take_legacy_gh_token(DbInner& db) {
  KvRead got = db.get_kv_checked("gh_config");
  if (!got.present()) return std::nullopt;
  Json j;
  try {
    j = Json::parse(got.text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("token");
  if (it == j.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  std::string secret = it->get<std::string>();
  // Loading skips the token key and to_json never writes it, so this round trip is what drops the
  // secret: {"repo":"a","token":"t"} gives "t" and is stored with repo "a" and no token. The
  // secret must be copied out before this save.
  gh_save_config(db, gh_load_config(db));
  return secret;
}

}  // namespace db
