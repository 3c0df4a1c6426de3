// The slot of the application that the answering side and the bring workers reach.
#include "lan/transfer/hooks.hpp"

#include <mutex>

#include "lan/transfer/serve.hpp"
#include "store/app_state.hpp"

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

void keep_app(kelvra::AppState* state, dispatch::AppHandle* handle) {
  bool first = false;
  {
    std::lock_guard<std::mutex> g(app_m());
    if (app_slot().state == nullptr) {
      app_slot() = App{state, handle};
      first = true;
    }
  }
  if (first && state) start_serving(state->data_dir());
}

void set_app_for_testing(kelvra::AppState* state) {
  std::lock_guard<std::mutex> g(app_m());
  app_slot() = App{state, nullptr};
}

App app() {
  std::lock_guard<std::mutex> g(app_m());
  return app_slot();
}

}  // namespace lan_send
