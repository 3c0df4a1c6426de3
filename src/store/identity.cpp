// The user's name and the audit's actors, the computer's name, and their commands.
#include "store/identity.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace db {

template <class V>
void fields(V& v, Identity& i) {
  v.req("name", i.name);
  v.req("resolved", i.resolved);
}
KELVRA_JSON_WRITER(Identity)

Identity DbInner::identity_set(const std::string& name) {
  // The trimmed name is stored before actor() is asked, so the answer is worked out with the new
  // name in place.
  identity_name = kelvra::trim_ws(name);
  return Identity{identity_name, actor()};
}

std::vector<std::string> DbInner::audit_actors() {
  auto r = conn->query("SELECT DISTINCT actor FROM __audit ORDER BY actor");
  std::vector<std::string> out;
  // DISTINCT keeps null as one value of its own; that row is left out.
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) out.push_back(r.text(i, 0));
  return out;
}

// With COMPUTERNAME set to an empty string and HOSTNAME to "desk", the loop stops at the first,
// HOSTNAME is never looked at, and the blank name sends the search to /etc/hostname.
std::string computer_name() {
  std::string name;
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* v = std::getenv(var);
    if (!v) continue;
    std::string s(v);
    // Invalid bytes are replaced in the lossy copy, so a difference means the value was not UTF-8.
    if (kelvra::lossy_utf8(s) != s) continue;  // not text: as if unset
    name = s;                                  // set, even to nothing, ends the search
    break;
  }
  if (kelvra::trim_ws(name).empty()) {
    std::ifstream f("/etc/hostname", std::ios::binary);
    std::ostringstream ss;
    if (f) ss << f.rdbuf();
    name = ss.str();
  }
  // Also takes off the line break that usually ends /etc/hostname.
  name = kelvra::trim_ws(name);
  return name.empty() ? "This computer" : name;
}

namespace {

using dispatch::Call;
using kelvra::Json;

const dispatch::Register r_identity_get{{.name = "identity_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      return Json(db::with_db(c.state.db_here(), [](DbInner& d) { return Identity{d.identity_name, d.actor()}; }));
    }}};

const dispatch::Register r_identity_set{{.name = "identity_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      const auto& name = c.args.get<std::string>("name");
      {
        // The store is unlocked at the closing brace, before the database is locked. The saved
        // name is what open_db gives to databases opened later; the call below updates the one
        // already open.
        auto s = c.state.store.lock();
        s->identity.name = kelvra::trim_ws(name);
        s->save(c.state.data_dir() / "app.json");
      }
      // The raw name is passed on; identity_set trims it the same way, so store and database
      // agree.
      return Json(db::with_db(c.state.db_here(), [&](DbInner& d) { return d.identity_set(name); }));
    }}};

const dispatch::Register r_audit_actors{{.name = "audit_actors",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      return Json(db::with_db(c.state.db_here(), [](DbInner& d) { return d.audit_actors(); }));
    }}};

const dispatch::Register r_computer_name{{.name = "computer_name",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](Call&) -> Json { return Json(computer_name()); }}};

}  // namespace

}  // namespace db
