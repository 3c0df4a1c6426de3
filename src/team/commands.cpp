// The team commands that work on the calling window's workspace.
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "team/base_marks.hpp"

namespace db {
namespace {

using kelvra::Json;

const dispatch::Register r_team_marks{{.name = "team_marks",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& d) { return Json(team_marks(d, c.args.get<std::string>("id"))); });
    }}};

}  // namespace
}  // namespace db
