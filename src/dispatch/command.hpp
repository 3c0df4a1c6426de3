// A command is declared once, beside its body:
//
//   static const dispatch::Register r_undo{{
//       .name = "undo", .kind = dispatch::Kind::Sync,
//       .params = {dispatch::arg<std::string>("id")},
//       .inject = dispatch::kWindow | dispatch::kState, .label = true,
//       .body = [](dispatch::Call& c) -> Json { ... c.args.get<std::string>("id") ... }}};
//
// The dispatcher's table is built from these declarations (kelvra_core is linked
// whole so every registrar runs).
#pragma once
#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace dispatch {

using kelvra::Json;

enum class Kind {
  Sync,      // on the calling (main) thread
  Async,     // a task of its own, body run in the task
  Blocking,  // a task whose body runs on the blocking pool
};

enum Inject : unsigned { kNone = 0, kWindow = 1, kState = 2, kApp = 4 };

struct Param {
  std::string key;  // camelCase
  bool optional = false;
  std::function<std::any(const Json&)> decode;  // throws kelvra::JsonError
};

template <class T>
Param arg(std::string key) {
  return Param{std::move(key), false, [](const Json& j) -> std::any { return kelvra::read_as<T>(j); }};
}
template <class T>
Param opt(std::string key) {
  return Param{std::move(key), true, [](const Json& j) -> std::any { return kelvra::read_as<T>(j); }};
}

class Args {
 public:
  template <class T>
  const T& get(const std::string& key) const {
    return std::any_cast<const T&>(values_.at(key));
  }
  template <class T>
  std::optional<T> opt(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return std::any_cast<const T&>(it->second);
  }
  template <class T>
  T get_or(const std::string& key, T dflt) const {
    auto v = opt<T>(key);
    return v ? *v : dflt;
  }
  bool has(const std::string& key) const { return values_.count(key) != 0; }
  void set(const std::string& key, std::any v) { values_[key] = std::move(v); }

 private:
  std::map<std::string, std::any> values_;
};

// The application handle: what a command reaches of the shell (windows, events,
// exit). Null when no shell runs (tests, kelvra-call).
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual void emit_all(const std::string& event, const Json& payload) = 0;
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
};

struct Call {
  std::string window;  // the calling window's label
  kelvra::AppState& state;
  AppHandle* app;
  Args args;
};

using Body = std::function<Json(Call&)>;

struct Command {
  std::string name;
  Kind kind = Kind::Sync;
  std::vector<Param> params;
  unsigned inject = kNone;
  bool label = false;  // sets the window label for its run
  Body body;
};

struct Register {
  explicit Register(Command c);
};

// Every declared command, by name.
const std::map<std::string, Command>& table();

}  // namespace dispatch
