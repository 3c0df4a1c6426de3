// The shell's updater services: a check answers an offer handle; the install runs on its own thread and
// reports "Started", "Progress" and "Finished" to the calling window as "updater:progress" events.
#include <iostream>

#include "shell/shell_impl.hpp"
#include "util/error.hpp"

namespace shell {

using kelvra::Json;
using Done = std::function<void(bool, const Json&)>;

namespace {

// Runs update checks and installs on one worker thread, so the window stays responsive.
// updater_service refuses a second job while updating_ is set, joins the ended thread and starts
// the next. A check stores its offer and answers with a handle, which an install must name.
// Results return through on_main_later, which queues the answer without waiting for it; once the
// shell is quitting, none is queued.
void on_main_later(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace

void Shell::join_updates() {
  if (update_thread_.joinable()) update_thread_.join();
}

void Shell::updater_service(Win& w, const std::string& service, const Json& a, Done done) {
  // Read each time: the environment stands in for the built-in feed only under automation.
  auto settings = [this] {
    return updater::settings_for(cfg_.update_endpoints, cfg_.update_pubkey, cfg_.version, program_, automation_);
  };
  // Handled before the busy test, so a page can release an offer during a download.
  if (service == "resources:close") {
    if (auto it = a.find("rid"); it != a.end() && it->is_number_unsigned()) offers_.close(it->get<uint64_t>());
    return done(true, nullptr);
  }
  if (updating_) return done(false, Json("An update is already being downloaded."));
  // updating_ is cleared shortly before the thread ends, so it may still be joinable. Assigning
  // over a joinable thread would end the process.
  if (update_thread_.joinable()) update_thread_.join();
  if (service == "updater:check") {
    updating_ = true;
    // The settings are read here, before the worker starts, not on it.
    update_thread_ = std::thread([this, s = settings(), done = std::move(done)] {
      Json answer;
      bool ok = true;
      try {
        auto offer = updater::check(s);
        answer = offer ? updater::offer_json(offers_.add(*offer), *offer) : Json(nullptr);
      } catch (const std::exception& e) {
        ok = false;
        answer = e.what();
      }
      updating_ = false;
      if (!quitting_) on_main_later([done, ok, answer] { done(ok, answer); });
    });
    return;
  }
  if (service == "updater:download_and_install") {
    auto it = a.find("rid");
    std::optional<updater::Offer> offer;
    if (it != a.end() && it->is_number_unsigned()) offer = offers_.get(it->get<uint64_t>());
    if (!offer) return done(false, Json("That update offer is no longer open: check for updates again."));
    updating_ = true;
    // The offer and label are copied because the handle can be closed and the window destroyed
    // while the install runs.
    update_thread_ = std::thread([this, s = settings(), o = *offer, label = w.label, done = std::move(done)] {
      auto event = [&](const char* name, Json data) {
        emit_to(label, "updater:progress", Json{{"event", name}, {"data", std::move(data)}});
      };
      updater::Progress p;
      // A length of 0 is passed on as null, meaning unknown.
      p.started = [&](uint64_t n) { event("Started", Json{{"contentLength", n ? Json(n) : Json(nullptr)}}); };
      // One event per ~256 KiB rather than per network read keeps the page responsive.
      uint64_t pending = 0;
      p.chunk = [&](size_t n) {
        pending += n;
        // With chunks of 100 KiB the third brings pending to 300 KiB, which goes out as one event.
        if (pending >= (256u << 10)) {
          event("Progress", Json{{"chunkLength", pending}});
          pending = 0;
        }
      };
      p.finished = [&] {
        // Sends the remainder first, so the lengths add up to all bytes received.
        if (pending) event("Progress", Json{{"chunkLength", pending}});
        event("Finished", Json::object());
      };
      p.cancelled = [this] { return quitting_.load(); };
      Json answer;
      bool ok = true;
      try {
        auto installed = updater::install(s, o, p);
        std::cerr << "[kelvra] update " << o.version << " installed at " << installed.string() << "\n";
      } catch (const std::exception& e) {
        ok = false;
        answer = e.what();
      }
      updating_ = false;
      if (!quitting_) on_main_later([done, ok, answer] { done(ok, answer); });
    });
    return;
  }
  done(false, Json("Kelvra's windows can't use " + service + "."));
}

}  // namespace shell
