// The place configuration's JSON form and its __kv record.
#include "relay/gh_config.hpp"

#include "db/db_inner.hpp"

namespace db {

using kelvra::Json;

// The mirror is held by a unique_ptr, so the copy is spelled out: a set mirror is cloned into a
// GhConfig of its own, which clones its mirror in turn. A field added to the struct must be added
// to this list too, or copies quietly get its default.
GhConfig::GhConfig(const GhConfig& o)
    : kind(o.kind), url(o.url), owner(o.owner), repo(o.repo), branch(o.branch), base(o.base),
      token_id(o.token_id), per_change_branches(o.per_change_branches), no_auto_merge(o.no_auto_merge),
      review_mode(o.review_mode), only_tables(o.only_tables), share_owner(o.share_owner),
      share_repo(o.share_repo), share_branch(o.share_branch), share_tables(o.share_tables),
      share_keep(o.share_keep), mirror(o.mirror ? std::make_unique<GhConfig>(*o.mirror) : nullptr),
      token(o.token) {}

// Copying into a local first means a throw halfway leaves this object as it was.
GhConfig& GhConfig::operator=(const GhConfig& o) {
  if (this != &o) {
    // The local is then moved in, which relies on the class having a move assignment; with only
    // this operator to pick, the line would call itself without end.
    GhConfig copy(o);
    *this = std::move(copy);
  }
  return *this;
}

// The token is the one copied field not written here: the record holds token_id, and a config read
// back has its default token.
void to_json(Json& j, const GhConfig& c) {
  j = Json::object();
  j["kind"] = c.kind;
  j["url"] = c.url;
  j["owner"] = c.owner;
  j["repo"] = c.repo;
  j["branch"] = c.branch;
  j["base"] = c.base;
  // An unset id is written as null, whereas an unset mirror below leaves its key out.
  j["token_id"] = c.token_id ? Json(*c.token_id) : Json(nullptr);
  j["per_change_branches"] = c.per_change_branches;
  j["no_auto_merge"] = c.no_auto_merge;
  j["review_mode"] = c.review_mode;
  j["only_tables"] = c.only_tables;
  j["share_owner"] = c.share_owner;
  j["share_repo"] = c.share_repo;
  j["share_branch"] = c.share_branch;
  j["share_tables"] = c.share_tables;
  j["share_keep"] = c.share_keep;
  if (c.mirror) {
    Json m;
    to_json(m, *c.mirror);
    j["mirror"] = std::move(m);
  }
}

namespace {

// Starts from a default config and overwrites just the keys that are present, so a record saved
// before a field existed still loads. A wrong type in one key fails the whole read. A "token" key
// isn't picked up here.
GhConfig read_config(const Json& j) {
  if (!j.is_object()) throw kelvra::JsonError("invalid type: " + kelvra::describe(j) + ", expected a map");
  GhConfig c;
  kelvra::RecordReader r(j, "GhConfig");
  // Missing keys keep the defaults; a present one must have its exact type.
  auto text = [&](const char* k, std::string& out) {
    if (r.has(k)) kelvra::read_value(j.at(k), out);
  };
  auto flag = [&](const char* k, bool& out) {
    if (r.has(k)) kelvra::read_value(j.at(k), out);
  };
  auto list = [&](const char* k, std::vector<std::string>& out) {
    if (r.has(k)) kelvra::read_value(j.at(k), out);
  };
  text("kind", c.kind);
  text("url", c.url);
  text("owner", c.owner);
  text("repo", c.repo);
  text("branch", c.branch);
  text("base", c.base);
  if (r.has("token_id")) kelvra::read_value(j.at("token_id"), c.token_id);
  flag("per_change_branches", c.per_change_branches);
  flag("no_auto_merge", c.no_auto_merge);
  text("review_mode", c.review_mode);
  list("only_tables", c.only_tables);
  text("share_owner", c.share_owner);
  text("share_repo", c.share_repo);
  text("share_branch", c.share_branch);
  list("share_tables", c.share_tables);
  list("share_keep", c.share_keep);
  // Null counts as no mirror. The nested object goes through this same function, so its errors
  // fail the outer config as well.
  if (r.has("mirror") && !j.at("mirror").is_null()) c.mirror = std::make_unique<GhConfig>(read_config(j.at("mirror")));
  return c;
}

}  // namespace

GhConfig parse_gh_config(const std::string& text) { return read_config(kelvra::parse_strict(text)); }

// No record and an unreadable one both give the default config, so callers can't tell them apart.
// The fetch sits outside the try: an error from it reaches the caller.
GhConfig gh_load_config(DbInner& db) {
  KvRead got = db.get_kv_checked("gh_config");
  if (!got.present()) return {};
  try {
    return parse_gh_config(got.text);
  } catch (const std::exception&) {
    return {};  // unreadable: the stored text stays until the next save
  }
}

void gh_save_config(DbInner& db, const GhConfig& c) {
  Json j;
  to_json(j, c);
  db.save_json_kv("gh_config", j);
}

// Moves a token kept inside the record out of it. Nothing is returned, and nothing rewritten,
// unless the record is an object with a non-empty string under "token".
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
  // Loading and saving drops the key, because to_json doesn't write it. From here the returned
  // string is the caller's to store; a second call finds no token.
  gh_save_config(db, gh_load_config(db));
  return secret;
}

}  // namespace db
