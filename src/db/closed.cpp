// Closing a table hides its tab without deleting anything; other kinds of
// table (comparisons) are deleted instead.
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "db/entry.hpp"
#include "store/workspace_cmds.hpp"

namespace db {

void DbInner::close(const std::string& id) {
  for (size_t i = 0; i < datasets.size(); ++i) {
    if (datasets[i].info.id != id) continue;
    if (datasets[i].info.kind == "data") {
      closed.insert(id);
      persist_closed();
      audit_at(i, "Closed table", datasets[i].info.name);
    } else {
      drop_dataset(i);
    }
    return;
  }
}

DatasetInfo DbInner::reopen(const std::string& id) {
  size_t pos = idx(id);
  closed.erase(id);
  persist_closed();
  audit_at(pos, "Reopened table", datasets[pos].info.name);
  return datasets[pos].info;
}

namespace {

using dispatch::Call;
using kelvra::Json;

Json infos_json(const std::vector<DatasetInfo>& v) {
  Json out = Json::array();
  for (const auto& d : v) out.push_back(d);
  return out;
}

const dispatch::Register r_list_datasets{{
    .name = "list_datasets",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      kelvra::report_open_failure(c.state);
      return infos_json(db::with_db(c.state.db_here(), [](DbInner& d) { return open_dataset_infos(d); }));
    }}};

const dispatch::Register r_list_closed{{
    .name = "list_closed",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      return infos_json(db::with_db(c.state.db_here(), [](DbInner& d) {
        std::vector<DatasetInfo> out;
        for (const auto& ds : d.datasets)
          if (ds.info.kind == "data" && d.closed.count(ds.info.id)) out.push_back(ds.info);
        return out;
      }));
    }}};

const dispatch::Register r_close_dataset{{
    .name = "close_dataset",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      db::with_db(c.state.db_here(), [&](DbInner& d) { d.close(id); });
      return nullptr;
    }}};

const dispatch::Register r_reopen_dataset{{
    .name = "reopen_dataset",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return Json(db::with_db(c.state.db_here(), [&](DbInner& d) { return d.reopen(id); }));
    }}};

}  // namespace

}  // namespace db
