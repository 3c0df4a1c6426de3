// The single entry point for named commands: finds the declaration, decodes the
// arguments in parameter order, runs the body on the thread its kind asks for
// and answers exactly once with compact JSON or one error sentence.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "dispatch/command.hpp"
#include "util/pool.hpp"

namespace dispatch {

struct Outcome {
  bool ok = false;
  std::string text;  // compact JSON on success, the bare sentence on failure
};

struct Request {
  std::string name;
  Json args;           // anything but an object counts as an object without keys
  bool bytes = false;  // the shell got raw bytes instead of JSON
  std::string window = "main";
};

using Reply = std::function<void(Outcome)>;

class Dispatcher {
 public:
  Dispatcher(kelvra::AppState& state, AppHandle* app, size_t workers = 4);
  ~Dispatcher();

  // False when no command bears the name (the caller answers "Command {} not found").
  // A synchronous command is answered before this returns; an asynchronous one
  // from a worker thread when its task ends.
  bool dispatch(Request req, Reply reply);

  // Dispatch and wait, with the not-found sentence filled in. For tests and tools.
  Outcome call(const std::string& name, const std::string& args_json, const std::string& window = "main");
  Outcome call(const std::string& name, const Json& args, const std::string& window = "main");

  static std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

 private:
  kelvra::AppState& state_;
  AppHandle* app_;
  std::unique_ptr<kelvra::Pool> pool_;
};

}  // namespace dispatch
