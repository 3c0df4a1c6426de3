// The grid's settings record: free JSON text the page owns, kept under one
// __kv key. Stored byte for byte; only well-formedness is checked.
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace {

constexpr const char* kKey = "grid_prefs";

kelvra::Json prefs_get(dispatch::Call& c) {
  auto db = c.state.db_here()->lock();
  // A read failure looks like nothing stored: the page then starts from {}.
  auto r = db->get_kv_checked(kKey);
  return r.present() ? r.text : std::string();
}

kelvra::Json prefs_set(dispatch::Call& c) {
  const auto& text = c.args.get<std::string>("json");
  // Checked before the lock, so a bad text is refused even on a poisoned lock.
  try {
    (void)kelvra::parse_strict(text);
  } catch (const kelvra::JsonError& e) {
    // A repeated key is still well-formed JSON; the page's own parser keeps the last.
    std::string why = e.what();
    if (why.rfind("duplicate field", 0) != 0) throw kelvra::UserError("Not a grid settings record: " + why);
  }
  auto db = c.state.db_here()->lock();
  db->try_set_kv(kKey, text);
  return nullptr;
}

const dispatch::Register r_get{{.name = "grid_prefs_get",
                                .kind = dispatch::Kind::Sync,
                                .params = {},
                                .inject = dispatch::kWindow | dispatch::kState,
                                .label = true,
                                .body = prefs_get}};

const dispatch::Register r_set{{.name = "grid_prefs_set",
                                .kind = dispatch::Kind::Sync,
                                .params = {dispatch::arg<std::string>("json")},
                                .inject = dispatch::kWindow | dispatch::kState,
                                .label = true,
                                .body = prefs_set}};

}  // namespace
