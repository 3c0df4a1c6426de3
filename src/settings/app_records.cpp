// The business apps' settings records: free JSON text the page owns, one __kv
// key each, stored byte for byte; only well-formedness is checked.
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/json_check.hpp"

namespace {

struct Member {
  const char* key;
  const char* get;
  const char* set;
  const char* refusal;  // followed by the reader's description of the fault
};

constexpr Member kMembers[] = {
    {"grid_prefs", "grid_prefs_get", "grid_prefs_set", "Not a grid settings record: "},
    {"crm_settings", "crm_settings_get", "crm_settings_set", "Not a settings store: "},
    {"doc_templates", "doc_templates_get", "doc_templates_set", "Not a template store: "},
    {"quote_templates", "quote_templates_get", "quote_templates_set", "Not a template store: "},
    {"hourloom", "hourloom_state_get", "hourloom_state_set", "Not Hourloom's state: "},
    {"grown_known", "grown_get", "grown_set", "Not a parts record: "},
};

kelvra::Json record_get(const Member& m, dispatch::Call& c) {
  auto db = c.state.db_here()->lock();
  // A read failure looks like nothing stored: the page then starts afresh.
  auto r = db->get_kv_checked(m.key);
  return r.present() ? r.text : std::string();
}

kelvra::Json record_set(const Member& m, dispatch::Call& c) {
  const auto& text = c.args.get<std::string>("json");
  // Checked before the lock, so a bad text is refused even on a poisoned lock. A repeated key is
  // still well-formed JSON; the page's own parser keeps the last.
  try {
    kelvra::check_well_formed(text);
  } catch (const kelvra::JsonError& e) {
    throw kelvra::UserError(std::string(m.refusal) + e.what());
  }
  auto db = c.state.db_here()->lock();
  // A write that didn't happen must not answer as if it had: the page would drop its edit.
  try {
    db->set_kv(m.key, text);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("Couldn't save it: ") + e.what());
  }
  return nullptr;
}

struct Registrar {
  Registrar() {
    for (const Member& m : kMembers) {
      dispatch::Register get{{.name = m.get,
          .kind = dispatch::Kind::Sync,
          .params = {},
          .inject = dispatch::kWindow | dispatch::kState,
          .label = true,
          .body = [&m](dispatch::Call& c) { return record_get(m, c); }}};
      dispatch::Register set{{.name = m.set,
          .kind = dispatch::Kind::Sync,
          .params = {dispatch::arg<std::string>("json")},
          .inject = dispatch::kWindow | dispatch::kState,
          .label = true,
          .body = [&m](dispatch::Call& c) { return record_set(m, c); }}};
    }
  }
};

const Registrar registrar;

}  // namespace
