// Tour outcomes checked and kept (a finished tour stays finished), and the check-in sent behind.
#include "account/tours.hpp"

#include <iostream>
#include <system_error>
#include <thread>

#include "account/service.hpp"
#include "account/session.hpp"
#include "util/error.hpp"
#include "account/state_host.hpp"
#include "dispatch/command.hpp"

namespace auth {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Keeps the outcome of the main tour and of the plugins' tours in the account store, and reports
// them to the service. A setter checks its input, then merges and saves it under the store lock.
// It lets go of the lock before the check-in, because check_in locks the store itself. The post
// runs on a detached thread counted here and its answer is dropped, so a setter's result does not
// wait for the network. The commands at the end wrap these functions, each with a StateHost built
// for the call.
std::atomic<int> g_in_flight{0};

// Without a session token there is no one to report for, so the outcome is only stored.
void maybe_check_in(Host& h) {
  if (auto token = current_token(h)) note_build(check_in(*token, h));
}

// Takes 1 to 24 characters: "chat-2" passes, "Chat" and "my chat" do not.
bool valid_plugin(const std::string& name) {
  if (name.empty() || name.size() > 24) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

// When locking the store throws UserError, the body still goes out with the token and version, an
// empty tour and no plugins.
Json check_in(const std::string& token, Host& h) {
  std::string tour;
  Json plugins = Json::object();
  try {
    auto st = h.store().lock();
    tour = st->tour;
    for (const auto& [k, v] : st->plugin_tours) plugins[k] = v;  // std::map: ascending names
  } catch (const UserError&) {
  }
  return Json{{"token", token}, {"version", kVersion}, {"tour", tour}, {"plugin_tours", plugins}};
}

void note_build(Json body) {
  Service svc = service();
  try {
    // Counted before the thread exists, so the count cannot read zero while a check-in is about to
    // start.
    ++g_in_flight;
    // Both values move into the thread, which may outlive this call and so must not refer to its
    // locals.
    std::thread([svc = std::move(svc), body = std::move(body)] {
      post(svc, "/validate", body, 8);  // the answer is not used
      --g_in_flight;
    }).detach();
  } catch (const std::system_error&) {
    --g_in_flight;  // no thread: the check-in is dropped
  }
}

int checkins_in_flight() { return g_in_flight.load(); }

std::string better_tour(const std::string& kept, const std::string& fresh) { return kept == "finished" ? kept : fresh; }

std::string checked_outcome(const std::string& outcome) {
  std::string t = trim(outcome);
  bool ok = t == "skipped" || t == "finished";
  const std::string stop = "stopped:";
  if (!ok && t.rfind(stop, 0) == 0) {
    std::string n = t.substr(stop.size());
    // The number runs from 1 to 99 without a leading zero: "stopped:7" and "stopped:12" pass,
    // "stopped:0", "stopped:07" and "stopped:100" do not. The size test comes first, so an empty
    // number is never indexed.
    ok = (n.size() == 1 || n.size() == 2) && n[0] >= '1' && n[0] <= '9' &&
         (n.size() == 1 || (n[1] >= '0' && n[1] <= '9'));
  }
  if (!ok) throw UserError("Not a tour outcome: " + t);
  return t;
}

// A store that cannot be locked reads as no outcome here, while plugin_tours_get lets the same
// error through.
std::string tour_get(Host& h) {
  try {
    return h.store().lock()->tour;
  } catch (const UserError&) {
    return "";
  }
}

std::string tour_set(Host& h, const std::string& outcome) {
  std::string t = checked_outcome(outcome);
  std::string kept;
  {
    auto st = h.store().lock();  // poisoned: its sentence is the error
    st->tour = better_tour(st->tour, t);
    st->save(h.store_path());
    // Copied under the lock. It is the merged value, so sending "skipped" after "finished" returns
    // "finished".
    kept = st->tour;
  }
  maybe_check_in(h);
  return kept;
}

std::map<std::string, std::string> plugin_tours_get(Host& h) { return h.store().lock()->plugin_tours; }

std::map<std::string, std::string> plugin_tour_set(Host& h, const std::string& plugin, const std::string& outcome) {
  std::string name = trim(plugin);
  if (!valid_plugin(name)) throw UserError("Not a plugin: " + name);
  std::string t = checked_outcome(outcome);
  std::map<std::string, std::string> all;
  {
    auto st = h.store().lock();
    auto it = st->plugin_tours.find(name);
    // A plugin seen for the first time merges with an empty outcome, which gives way to the new
    // one.
    st->plugin_tours[name] = better_tour(it == st->plugin_tours.end() ? "" : it->second, t);
    st->save(h.store_path());
    all = st->plugin_tours;
  }
  maybe_check_in(h);
  return all;
}

namespace {

using dispatch::arg;
constexpr unsigned kWin = dispatch::kWindow | dispatch::kState;

Json as_object(const std::map<std::string, std::string>& m) {
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

const dispatch::Register r_tour_get{{.name = "tour_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return tour_get(h);
    }}};

const dispatch::Register r_tour_set{{.name = "tour_set",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("outcome")},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return tour_set(h, c.args.get<std::string>("outcome"));
    }}};

const dispatch::Register r_plugin_tours_get{{.name = "plugin_tours_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return as_object(plugin_tours_get(h));
    }}};

const dispatch::Register r_plugin_tour_set{{.name = "plugin_tour_set",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("plugin"), arg<std::string>("outcome")},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return as_object(plugin_tour_set(h, c.args.get<std::string>("plugin"), c.args.get<std::string>("outcome")));
    }}};

}  // namespace

}  // namespace auth
