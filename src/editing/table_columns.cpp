// table_columns: the column names of a table of the main window's workspace.
#include "dispatch/command.hpp"
#include "store/app_state.hpp"

namespace {

const dispatch::Register r_table_columns{{.name = "table_columns",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      const auto& name = c.args.get<std::string>("name");
      kelvra::Json out = kelvra::Json::array();
      try {
        auto db = c.state.main_db()->lock();
        for (const auto& d : db->datasets) {
          if (d.info.name != name) continue;
          for (const auto& col : d.info.columns) out.push_back(col.name);
          break;
        }
      } catch (const kelvra::UserError&) {
        // A poisoned lock answers with no columns.
      }
      return out;
    }}};

}  // namespace
