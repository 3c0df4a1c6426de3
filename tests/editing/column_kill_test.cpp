// A process killed in the middle of a column change: reopened, the table's columns are whole, in place, tags kept.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/fault_point.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Strings = std::vector<std::string>;

class ColumnKill : public Workspace {
 protected:
  // Names with tags ("name:tag") in list order, as the reopened file gives them.
  Strings shape(const std::string& id) {
    Strings out;
    auto d = db();
    for (const auto& c : d->datasets[d->idx(id)].info.columns) out.push_back(c.name + ":" + c.tag.value_or(""));
    return out;
  }
  // Runs the command in a child that is killed at the named point; false
  // when the child was not killed there.
  bool killed_during(const std::string& cmd, const Json& args) {
    disp.reset();
    state->checkpoint();
    state.reset();  // the child opens the folder alone
    pid_t pid = ::fork();
    if (pid == 0) {
      open();
      db::set_fault_hook([](std::string_view where) {
        if (where == "column change") ::raise(SIGKILL);
      });
      disp->call(cmd, args);
      _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    open();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

TEST_F(ColumnKill, ChangeAndTableListLandTogether) {
  struct Case {
    std::string cmd;
    Json args;  // "id" added
  } cases[] = {
      {"add_column", {{"at", 0}, {"name", "New"}}},
      {"rename_column", {{"col", 0}, {"name", "Renamed"}}},
  };
  for (const auto& c : cases) {
    std::string id = table("T " + c.cmd, {"a", "b", "c"}, {{"1", "2", "3"}});
    {
      auto d = db();
      d->datasets[d->idx(id)].info.columns[0].tag = "key";
      d->persist_meta();
    }
    const Strings before = shape(id);
    Json args = c.args;
    args["id"] = id;
    ASSERT_TRUE(killed_during(c.cmd, args)) << c.cmd;
    // Not half applied: the change is not there, and nothing moved or lost its tag.
    EXPECT_EQ(shape(id), before) << c.cmd;
    EXPECT_EQ(column(id, "a"), Strings{"1"});
    // And the same change, not interrupted, lands in place with its tag.
    call(c.cmd, args);
    const Strings done = shape(id);
    reopen();
    EXPECT_EQ(shape(id), done) << c.cmd;
  }
  EXPECT_EQ(shape(call("list_datasets")[0]["id"].get<std::string>()), (Strings{"New:", "a:key", "b:", "c:"}));
  EXPECT_EQ(shape(call("list_datasets")[1]["id"].get<std::string>()), (Strings{"Renamed:key", "b:", "c:"}));
}

}  // namespace
}  // namespace edit_test
