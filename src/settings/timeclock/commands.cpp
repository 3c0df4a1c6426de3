// The seven time-clock commands. Each acts on the calling window's workspace:
// its key, and the row a proof is attached to.
#include "dispatch/command.hpp"
#include "dispatch/ready_answer.hpp"
#include "settings/timeclock/hourloom.hpp"

namespace hourloom {

namespace {

using dispatch::arg;
using kelvra::Json;

// One mask serves all seven commands, because each body passes c.state on to the client functions.
constexpr unsigned kInject = dispatch::kWindow | dispatch::kState;

// `key` has to be one of the names in that command's own .params.
std::string text(const dispatch::Call& c, const char* key) { return c.args.get<std::string>(key); }

// Sync, since has_key() only reads the key ring. True means a usable record is stored, not that
// Hourloom still accepts the key.
const dispatch::Register r_has_key{{.name = "hourloom_has_key",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return has_key(c.state); }}};

const dispatch::Register r_forget{{.name = "hourloom_forget",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // forget() drops key-ring errors, so the page gets null whether or not an entry was removed.
      forget(c.state);
      return nullptr;
    }}};

// Blocking, since connect() asks Hourloom who the key belongs to and stores it only after a 2xx
// answer. The page receives that answer's text.
const dispatch::Register r_connect{{.name = "hourloom_connect",
    .kind = dispatch::Kind::Blocking,
    .params = {arg<std::string>("key"), arg<std::string>("base")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return connect(c.state, text(c, "key"), text(c, "base")); }}};

const dispatch::Register r_get{{.name = "hourloom_get",
    .kind = dispatch::Kind::Blocking,
    .params = {arg<std::string>("base"), arg<std::string>("path")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // get_json_text() already returns a quoted and escaped JSON string. Returned as a plain Json
      // value it would be escaped a second time.
      return dispatch::ready_answer(c, get_json_text(c.state, text(c, "base"), text(c, "path")));
    }}};

// POST and PUT take the same arguments and differ only in the method.
dispatch::Command json_request(const char* name, const char* method) {
  // The body captures `method` as a bare pointer, so it must outlive the registered command; the
  // string literals passed below do.
  return {.name = name,
      .kind = dispatch::Kind::Blocking,
      .params = {arg<std::string>("base"), arg<std::string>("path"), arg<std::string>("body")},
      .inject = kInject,
      .label = true,
      .body = [method](dispatch::Call& c) -> Json {
        // send_json() checks that the body is JSON before anything is sent, and fails with
        // bad_body otherwise.
        return send_json(c.state, method, text(c, "base"), text(c, "path"), text(c, "body"));
      }};
}

const dispatch::Register r_post{json_request("hourloom_post", "POST")};
const dispatch::Register r_put{json_request("hourloom_put", "PUT")};

// proof() never reads the stored key, so this command also works where none is kept; `base` only
// decides which links are accepted.
const dispatch::Register r_proof{{.name = "hourloom_proof",
    .kind = dispatch::Kind::Blocking,
    .params = {arg<std::string>("base"), arg<std::string>("url"), arg<std::string>("table"), arg<std::string>("row"),
        arg<std::string>("name")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return proof(c.state, text(c, "base"), text(c, "url"), text(c, "table"), text(c, "row"), text(c, "name"));
    }}};

}  // namespace

}  // namespace hourloom
