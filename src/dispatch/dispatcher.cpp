// The command table, argument decoding, and running a command inline or on the pool.
#include "dispatch/dispatcher.hpp"

#include <future>
#include <new>
#include <utility>

#include "db/here.hpp"
#include "dispatch/arg_rules.hpp"
#include "dispatch/ready_answer.hpp"
#include "util/error.hpp"

namespace dispatch {

namespace {

// Keeps the table of declared commands and runs them by name. Register objects fill the table
// while static objects are being constructed, in no set order between source files, so it is a
// function-local static that exists from its first use. dispatch looks up the command, then decode
// checks and converts the arguments and run executes the body, on the caller's thread for Sync and
// on the pool otherwise. The outcome goes to the reply callback, which call turns into a blocking
// wait.
std::map<std::string, Command>& mutable_table() {
  static std::map<std::string, Command> t;
  return t;
}

// Decodes the arguments in parameter order; the first failure is the answer.
bool decode(const Command& cmd, const Request& req, Args& out, std::string& error) {
  static const Json kEmpty = Json::object();
  const Json& obj = req.args.is_object() ? req.args : kEmpty;
  // The whole object is checked before any parameter is decoded, so a key that the command doesn't
  // declare can also cause a refusal.
  if (auto why = refuse_args(obj, cmd.name)) {
    error = *why;
    return false;
  }
  bool first = true;
  for (const auto& p : cmd.params) {
    // A bytes payload fails at the first parameter, even an optional one; a command without
    // parameters still runs.
    if (req.bytes && first) {
      error = "invalid args `" + p.key + "` for command `" + cmd.name + "`: command " + cmd.name +
              " expected a value for key " + p.key + " but the IPC call used a bytes payload";
      return false;
    }
    first = false;
    auto it = obj.find(p.key);
    // An optional argument that is missing or null is left out of Args, so opt gives nullopt and
    // get_or its default. A null for a required one goes on to its decoder.
    if (it == obj.end() || (p.optional && it->is_null())) {
      if (p.optional) continue;
      error = "invalid args `" + p.key + "` for command `" + cmd.name + "`: command " + cmd.name +
              " missing required key " + p.key;
      return false;
    }
    try {
      // The stored std::any holds the type named in the declaration, and the body must ask
      // Args::get for that same type or the cast throws.
      out.set(p.key, p.decode(*it));
    } catch (const std::exception& e) {
      error = "invalid args `" + p.key + "` for command `" + cmd.name + "`: " + e.what();
      return false;
    }
  }
  return true;
}

// The text a body handed over as its answer, for the call that runs on this thread; a body that runs
// another command inside it keeps its own.
struct Ready {
  // Tells whose answer the text is; run uses the text only if this points to its own Call.
  const Call* call = nullptr;
  std::string text;
};
thread_local Ready t_ready;

Outcome run(const Command& cmd, Call& call) {
  try {
    Json result;
    // Sets aside the text of a command already running on this thread. Restore puts it back on
    // every way out, exceptions included; by then the returned Outcome has been built, so this
    // call's own text is already taken.
    Ready outer = std::exchange(t_ready, Ready{});
    struct Restore {
      Ready& outer;
      ~Restore() { t_ready = std::move(outer); }
    } restore{outer};
    if (cmd.label) {
      db::HereGuard here(call.window.empty() ? db::Label{} : db::Label{call.window});
      result = cmd.body(call);
    } else {
      result = cmd.body(call);
    }
    if (t_ready.call == &call) return {true, std::move(t_ready.text)};
    return {true, kelvra::dump(result)};
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand first for this sentence
    // to be used.
    return {false, "There wasn't enough memory for that. Close other programs, or try it on a smaller file."};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "the command failed"};
  }
}

}  // namespace

// The null Json returned here is ignored by run, which sends the text instead. A second call from
// the same body replaces the first text.
Json ready_answer(const Call& c, std::string json_text) {
  t_ready = {&c, std::move(json_text)};
  return Json();
}

Register::Register(Command c) {
  // emplace keeps an existing entry, so a second command declared with the same name is ignored.
  auto name = c.name;
  mutable_table().emplace(std::move(name), std::move(c));
}

const std::map<std::string, Command>& table() { return mutable_table(); }

Dispatcher::Dispatcher(kelvra::AppState& state, AppHandle* app, size_t workers)
    : state_(state), app_(app), pool_(std::make_unique<kelvra::Pool>(workers)) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::dispatch(Request req, Reply reply) {
  const auto& t = table();
  auto it = t.find(req.name);
  if (it == t.end()) return false;
  const Command& cmd = it->second;
  // Async and Blocking are treated alike here: both go to the pool.
  if (cmd.kind == Kind::Sync) {
    Call call{req.window, state_, app_, {}};
    std::string err;
    if (!decode(cmd, req, call.args, err)) {
      reply({false, err});
      return true;
    }
    reply(run(cmd, call));
    return true;
  }
  // Asynchronous: decoding happens in the task too; no window label is set there.
  pool_->post([this, &cmd, req = std::move(req), reply = std::move(reply)]() mutable {
    Call call{req.window, state_, app_, {}};
    std::string err;
    if (!decode(cmd, req, call.args, err)) {
      reply({false, err});
      return;
    }
    reply(run(cmd, call));
  });
  return true;
}

Outcome Dispatcher::call(const std::string& name, const Json& args, const std::string& window) {
  // std::function needs a callable that can be copied and a promise can't be, so the promise is
  // shared. When no command has the name, nothing would ever set it, so that case returns without
  // waiting.
  auto done = std::make_shared<std::promise<Outcome>>();
  auto fut = done->get_future();
  Request req{name, args, false, window};
  if (!dispatch(std::move(req), [done](Outcome o) { done->set_value(std::move(o)); })) return {false, not_found(name)};
  return fut.get();
}

Outcome Dispatcher::call(const std::string& name, const std::string& args_json, const std::string& window) {
  Json args;
  try {
    args = kelvra::parse_strict(args_json);
  } catch (const std::exception& e) {
    return {false, std::string("invalid arguments: ") + e.what()};
  }
  return call(name, args, window);
}

}  // namespace dispatch
