// The table-list commands: the open and the closed tables, closing and reopening.
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"

namespace db {

namespace {

using dispatch::Call;
using kelvra::Json;

Json infos_json(const std::vector<DatasetInfo>& v) {
  Json out = Json::array();
  for (const auto& d : v) out.push_back(d);
  return out;
}

const dispatch::Register r_list_datasets{{.name = "list_datasets",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      // A start-up failure is thrown before the list is read, in place of tables that would not be
      // the expected workspace's. It is reported once, so the next call gets the list.
      kelvra::report_open_failure(c.state);
      // The infos leave with_db as copies, so the JSON is built after the database lock is
      // released.
      return infos_json(db::with_db(c.state.db_here(), [](DbInner& d) { return open_dataset_infos(d); }));
    }}};

const dispatch::Register r_list_closed{{.name = "list_closed",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      return infos_json(db::with_db(c.state.db_here(), [](DbInner& d) {
        std::vector<DatasetInfo> out;
        // A closed table stays in d.datasets and is told apart by its id being in d.closed. Both
        // tests must hold: a closed entry of a kind other than "data" is not listed. The order is
        // that of d.datasets.
        for (const auto& ds : d.datasets)
          if (ds.info.kind == "data" && d.closed.count(ds.info.id)) out.push_back(ds.info);
        return out;
      }));
    }}};

const dispatch::Register r_close_dataset{{.name = "close_dataset",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      // The database is chosen by the calling window's label, so the id is looked up in that
      // window's workspace and nowhere else.
      db::with_db(c.state.db_here(), [&](DbInner& d) { d.close(id); });
      return nullptr;
    }}};

const dispatch::Register r_reopen_dataset{{.name = "reopen_dataset",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      // The value reopen gives is carried out of with_db first and turned into JSON once the lock
      // is gone.
      return Json(db::with_db(c.state.db_here(), [&](DbInner& d) { return d.reopen(id); }));
    }}};

}  // namespace

}  // namespace db
