// A table across the place's branches: who changed each branch last, and a teammate's copy opened beside one's own.
#include <algorithm>
#include <unistd.h>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "sync/records.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "versions/csv_load.hpp"
#include "versions/files_read.hpp"
#include "versions/hooks.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

// Shows where a table stands on the place's branches, and opens one branch's copy as a dataset of
// its own. Both commands load the config in a short with_db call, do the remote reads outside it,
// and enter with_db again at the end to save the client's config. The listing carries on when a
// single branch cannot be read, while opening a copy stops with a sentence.
template <class V>
void fields(V& v, TableVersion& t) {
  v.req("branch", t.branch);
  v.req("who", t.who);
  v.req("when", t.when);
  v.req("note", t.note);
  v.req("is_mine", t.is_mine);
  v.req("is_shared", t.is_shared);
  v.req("has_table", t.has_table);
}
KELVRA_JSON_WRITER(TableVersion)

namespace {

PlaceConfig primary_with_token(AppState& state) {
  // with_db covers only the loading of the config; the token is added once the workspace is free
  // again.
  return with_token(state, with_db(state.db_here(), [](DbInner& db) { return gh_load_config(db); }));
}

// A branch without a manifest counts as not having the table.
bool lists_table(const std::optional<std::string>& manifest, const std::string& table) {
  if (!manifest) return false;
  for (const auto& t : parse_manifest_tables(*manifest))
    if (t.name == table) return true;
  return false;
}

std::vector<TableVersion> gh_table_versions(AppState& state, const std::string& table) {
  PlaceConfig c = primary_with_token(state);
  if (c.token.empty()) throw UserError("Connect GitHub first to see your team's copies.");
  if (kelvra::trim_ws(c.repo).empty()) throw UserError("Set a repository in the GitHub panel first.");
  const std::string mine = c.branch, shared = stored_or_main(c.base);
  auto client = sync::backend(c);
  (void)client->connect();
  std::vector<TableVersion> out;
  for (const auto& [name, head] : client->list_branches()) {
    // The values are given in the order branch, who, when, note, is_mine, is_shared, has_table.
    // They stand if the reads below fail, so the branch is still listed, as changed by "someone"
    // and without the table.
    TableVersion v{name, "someone", "", "", name == mine, name == shared, false};
    try {
      // Has its own try, so that an unreadable manifest does not cost the branch its author and
      // date. Only UserError is passed over; other exceptions end the listing.
      v.has_table = sync::safe_ref(name) && lists_table(client->read_manifest(name), table);
    } catch (const UserError&) {
    }
    try {
      // The empty error never reaches the user. It only jumps to the catch below and leaves who,
      // when and note at their starting values.
      if (!sync::safe_ref(head)) throw UserError("");
      auto meta = client->commit_meta(head);
      v.who = meta.author;
      v.when = meta.date;
      v.note = meta.message;
    } catch (const UserError&) {
    }
    out.push_back(std::move(v));
  }
  // The shared branch comes first, even if it is also one's own, then one's own, then the others.
  auto rank = [](const TableVersion& v) { return v.is_shared ? 0 : v.is_mine ? 1 : 2; };
  std::stable_sort(out.begin(), out.end(), [&](const TableVersion& a, const TableVersion& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    // Only the others are ordered by date, compared as text with the greatest first, so an empty
    // date goes last. Equal dates keep the order of list_branches because the sort is stable.
    return rank(a) == 2 && a.when > b.when;
  });
  with_db(state.db_here(), [&](DbInner& db) { gh_save_config(db, client->config()); });
  return out;
}

DatasetInfo gh_open_table_version(AppState& state, const std::string& table, const std::string& branch) {
  PlaceConfig c = primary_with_token(state);
  if (c.token.empty()) throw UserError("Connect GitHub first.");
  auto client = sync::backend(c);
  (void)client->connect();
  const std::string none = "There's no Kelvra data on " + branch + " yet.";
  // Checked before the branch name goes into a request; a name that fails gets the same answer as
  // a branch without data.
  if (!sync::safe_ref(branch)) throw UserError(none);
  auto manifest = client->read_manifest(branch);
  if (!manifest) throw UserError(none);
  std::optional<ManifestTable> entry;
  for (auto& t : parse_manifest_tables(*manifest))
    if (t.name == table) {
      entry = std::move(t);
      break;
    }
  if (!entry) throw UserError("“" + table + "” isn't in that copy.");
  std::optional<std::string> content;
  // The file name comes from the other branch's manifest, so it is used only if it is a plain file
  // name. Otherwise content stays empty and the next line throws.
  if (sync::plain_file_name(entry->file)) content = client->read_table(branch, entry->file);
  if (!content) throw UserError("Couldn't read “" + table + "” from that copy.");
  std::string who = branch;
  try {
    // If the author cannot be read, the branch name stands in: "Stock" from branch "prices" opens
    // as "Stock — prices's copy".
    who = client->commit_meta(branch).author;
  } catch (const UserError&) {
  }
  const std::string name = table + " — " + who + "'s copy";

  // The teammate's rows stay in a private folder until they are loaded.
  PrivateTempFile file("vx_team_" + std::to_string(::getpid()) + "_" + std::to_string(TMP_SEQ.fetch_add(1)) + ".csv");
  file.write(*content);
  // file is declared outside this call because import_csv_as reads it by path and it must still
  // exist then.
  return with_db(state.db_here(), [&](DbInner& db) {
    gh_save_config(db, client->config());
    DatasetInfo info = db.import_csv_as(file.path(), name, true);
    db.audit_at(db.idx(info.id), "Opened teammate's copy", table + " from " + branch);
    return info;
  });
}

const dispatch::Register r_gh_table_versions{{.name = "gh_table_versions",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(gh_table_versions(c.state, c.args.get<std::string>("table")));
    }}};

const dispatch::Register r_gh_open_table_version{{.name = "gh_open_table_version",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("branch")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(gh_open_table_version(c.state, c.args.get<std::string>("table"), c.args.get<std::string>("branch")));
    }}};

}  // namespace

}  // namespace db
