// Opening an address or a local path through GIO, revealing a file through the file manager's bus
// interface, or the hook a test put in their place.
#include "platform/opener/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex g_m;
std::function<bool(const std::string&)>& hook() {
  static std::function<bool(const std::string&)> f;
  return f;
}

std::function<bool(const std::string&)> current_hook() {
  std::lock_guard<std::mutex> g(g_m);
  return hook();
}

// The file:// address of a path; empty when it can't be made.
std::string file_uri(const std::filesystem::path& p) {
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &err);
  if (err) g_error_free(err);
  if (!uri) return {};
  std::string out = uri;
  g_free(uri);
  return out;
}

std::optional<std::string> launch(const std::string& uri) {
  if (uri.empty()) return std::string("the path can't be written as an address");
  if (auto f = current_hook()) {
    if (f(uri)) return std::nullopt;
    return std::string("no program could be started");
  }
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  std::optional<std::string> why;
  if (!ok) why = err && err->message ? std::string(err->message) : std::string("no program could be started");
  if (err) g_error_free(err);
  return why;
}

// The file manager's ShowItems; false when there is no bus or it refused.
bool show_items(const std::string& uri) {
  // Without a bus address GIO would try to start one through X11 and can stall.
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!addr || !*addr) return false;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &err);
  bool ok = reply != nullptr;
  if (reply) g_variant_unref(reply);
  if (err) g_error_free(err);
  g_object_unref(bus);
  return ok;
}

}  // namespace

bool open_uri(const std::string& uri) {
  if (auto f = current_hook()) return f(uri);
  GError* err = nullptr;
  gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (err) g_error_free(err);
  return ok;
}

std::optional<std::string> open_path(const std::filesystem::path& p) { return launch(file_uri(p)); }

std::optional<std::string> reveal_path(const std::filesystem::path& p) {
  if (!current_hook()) {
    std::string uri = file_uri(p);
    if (!uri.empty() && show_items(uri)) return std::nullopt;
  }
  return launch(file_uri(p.parent_path()));
}

std::optional<std::string> open_uri_why(const std::string& uri) { return launch(uri); }

void set_opener_for_testing(std::function<bool(const std::string&)> opener) {
  std::lock_guard<std::mutex> g(g_m);
  hook() = std::move(opener);
}

}  // namespace platform
