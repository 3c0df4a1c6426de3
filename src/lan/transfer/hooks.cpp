// Transfer is not built yet: "/x" answers 404 and there are no jobs or offers.
#include "lan/transfer/hooks.hpp"

#include <mutex>

namespace lan_send {

namespace {
std::mutex& app_m() {
  static auto* m = new std::mutex;
  return *m;
}
App& app_slot() {
  static auto* a = new App;
  return *a;
}
}  // namespace

std::pair<uint16_t, std::string> serve(const std::string&) { return {404, "Workspace transfer isn't built yet."}; }

std::vector<std::string> jobs() { return {}; }
std::vector<std::string> pending_offers() { return {}; }

void keep_app(kelvra::AppState* state, dispatch::AppHandle* handle) {
  std::lock_guard<std::mutex> g(app_m());
  if (app_slot().state == nullptr) app_slot() = App{state, handle};
}

App app() {
  std::lock_guard<std::mutex> g(app_m());
  return app_slot();
}

}  // namespace lan_send
