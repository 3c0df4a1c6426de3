// Opening an address through GIO, or through the hook a test put in its place.
#include "platform/opener/opener.hpp"

#include <gio/gio.h>

#include <mutex>

namespace platform {

namespace {
std::mutex g_m;
std::function<bool(const std::string&)>& hook() {
  static std::function<bool(const std::string&)> f;
  return f;
}
}  // namespace

bool open_uri(const std::string& uri) {
  std::function<bool(const std::string&)> f;
  {
    std::lock_guard<std::mutex> g(g_m);
    f = hook();
  }
  if (f) return f(uri);
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (err) g_error_free(err);
  return ok;
}

std::optional<std::string> open_uri_why(const std::string& uri) {
  std::function<bool(const std::string&)> f;
  {
    std::lock_guard<std::mutex> g(g_m);
    f = hook();
  }
  if (f) return f(uri) ? std::nullopt : std::optional<std::string>("no program could be started");
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  std::optional<std::string> why;
  if (!ok) why = err && err->message ? err->message : "no program could be started";
  if (err) g_error_free(err);
  return why;
}

void set_opener_for_testing(std::function<bool(const std::string&)> opener) {
  std::lock_guard<std::mutex> g(g_m);
  hook() = std::move(opener);
}

}  // namespace platform
