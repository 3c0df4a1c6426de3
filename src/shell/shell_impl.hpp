// Internal to the shell: the one Shell object shared by its parts.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "shell/command_thread.hpp"
#include "import_export/pdf_host.hpp"
#include "store/app_state.hpp"
#include "updater/updater.hpp"
#include "windows/config.hpp"
#include "windows/host.hpp"
#include "windows/tracker.hpp"

namespace shell {

inline constexpr const char* kScheme = "kelvra";
inline constexpr const char* kOrigin = "kelvra://app/";

struct Win {
  class Shell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool bridge = false;  // only Kelvra's own windows get the bridge and scripts
  std::string token;
  // file drops: the drag under way (a reference held, so a later drag never shares
  // its address), its files once WebKit asked for them, and where it was dropped
  bool drag_inside = false;
  GdkDragContext* drag = nullptr;
  std::optional<kelvra::Json> drag_paths;
  std::optional<kelvra::Json> drop_at;
  guint leave_timer = 0;
  // the PDF render window: the one address it may load, and its load's report
  std::string only_url;
  std::function<void(bool)> loaded;
};

class Shell : public dispatch::AppHandle, public windows::Host, public pdf::RenderHost {
 public:
  Shell(windows::AppConfig cfg, bool automation);
  ~Shell() override;

  int run(int argc, char** argv);

  // windows::Host
  std::vector<std::string> labels() override;
  bool exists(const std::string& label) override;
  std::optional<bool> visible(const std::string& label) override;
  std::optional<bool> focused(const std::string& label) override;
  std::optional<bool> minimized(const std::string& label) override;
  std::optional<bool> maximized(const std::string& label) override;
  std::optional<std::string> title(const std::string& label) override;
  std::optional<windows::Point> outer_position(const std::string& label) override;
  std::optional<windows::Size> inner_size(const std::string& label) override;
  std::optional<double> scale_factor(const std::string& label) override;
  std::optional<windows::Monitor> current_monitor(const std::string& label) override;
  std::optional<std::vector<windows::Monitor>> monitors() override;
  windows::Failure create(const windows::WindowSpec& spec) override;
  windows::Failure show(const std::string& label) override;
  windows::Failure hide(const std::string& label) override;
  windows::Failure unminimize(const std::string& label) override;
  windows::Failure focus(const std::string& label) override;
  windows::Failure maximize(const std::string& label) override;
  windows::Failure set_inner_size(const std::string& label, windows::Size physical) override;
  windows::Failure set_outer_position(const std::string& label, windows::Point physical) override;
  windows::Failure set_title(const std::string& label, const std::string& title) override;
  windows::Failure request_close(const std::string& label) override;
  void exit(int code) override;
  windows::Tracker* tracker() override { return tracker_.get(); }
  kelvra::AppState* state() override { return state_.get(); }

  // dispatch::AppHandle (and windows::Host)
  void emit_all(const std::string& event, const kelvra::Json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const kelvra::Json& payload) override;

  // pdf::RenderHost (render_window.cpp)
  std::filesystem::path cache_dir() override;
  bool window_exists(const std::string& label) override { return exists(label); }
  void close_window(const std::string& label) override;
  pdf::Failure open_render_window(const std::string& label, const std::string& title, const std::string& file_url,
      std::function<void(bool)> loaded) override;
  pdf::Failure print_to_file(
      const std::string& label, const std::string& pdf_url, bool a4, std::function<void(bool)> done) override;
  bool closing() override { return quitting_; }

  // Runs fn on the main thread and waits for it; directly when already there.
  // Gives up (nullopt) once the application is quitting.
  template <class T>
  std::optional<T> on_main(std::function<T()> fn);

  Win* find(const std::string& label);
  const windows::AppConfig& config() const { return cfg_; }
  dispatch::Dispatcher* dispatcher() { return dispatcher_.get(); }
  bool quitting() const { return quitting_; }
  void request_restart() { restart_ = true; }
  // With KELVRA_STARTUP_TRACE set: one line per start-up step, for bench/startup.py.
  void trace(const char* step) const;

  // bridge.cpp
  static void serve_scheme(WebKitURISchemeRequest* req, gpointer self);
  void attach_bridge(Win& w);
  void on_bridge_message(Win& w, std::optional<std::string> text, WebKitScriptMessageReply* reply);
  void deliver(Win& w, const std::string& event, const kelvra::Json& payload);
  // services.cpp
  void shell_service(Win& w, const std::string& service, const kelvra::Json& args,
      std::function<void(bool ok, const kelvra::Json& value)> done);
  void attach_drops(Win& w);
  // print_hook.cpp: a page's print request opens GTK's dialog, or under automation prints to KELVRA_PRINT_TO
  void attach_print(Win& w);
  // updates.cpp: the updater's services (check, download and install, releasing an offer)
  void updater_service(Win& w, const std::string& service, const kelvra::Json& args,
      std::function<void(bool ok, const kelvra::Json& value)> done);
  void join_updates();
  // window events (app.cpp)
  gboolean on_delete(Win& w);
  void on_destroy(Win& w);
  void open_link(const std::string& uri);

 private:
  windows::Failure create_now(const windows::WindowSpec& spec);
  void setup(GApplicationCommandLine* cl);
  // The rest of setup, on the main thread once the state is built (or failed).
  void finish_setup();
  void second_launch(GApplicationCommandLine* cl);
  void exit_callback();
  static int on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);

  windows::AppConfig cfg_;
  bool automation_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* ctx_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::optional<std::filesystem::path> data_dir_;
  std::unique_ptr<kelvra::AppState> state_;
  std::unique_ptr<windows::Tracker> tracker_;
  std::unique_ptr<dispatch::Dispatcher> dispatcher_;
  std::unique_ptr<CommandThread> commands_;  // long commands; before the dispatcher at exit
  std::vector<std::unique_ptr<Win>> wins_;   // in creation order
  std::thread::id main_thread_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<bool> quitting_{false};
  bool setup_done_ = false;
  // The state is built off the main thread while the page loads. Until it is
  // managed, bridge messages and second launches wait here in arrival order.
  bool ready_ = false;
  std::vector<std::function<void()>> waiting_;
  std::thread state_thread_;
  std::unique_ptr<kelvra::AppState> built_;  // written by that thread before it ends
  std::string build_error_;
  std::optional<std::string> pending_arg_;
  bool exit_done_ = false;
  bool restart_ = false;
  // The program's file read at start: a restart runs what is installed there
  // (after an update /proc/self/exe still names the replaced file).
  std::filesystem::path program_ = updater::running_program();
  updater::Offers offers_;
  std::thread update_thread_;
  std::atomic<bool> updating_{false};
  int exit_code_ = 0;
};

template <class T>
std::optional<T> Shell::on_main(std::function<T()> fn) {
  if (std::this_thread::get_id() == main_thread_) return fn();
  if (quitting_) return std::nullopt;
  struct Job {
    std::function<T()> fn;
    std::promise<T> done;
  };
  auto* job = new Job{std::move(fn), {}};
  auto fut = job->done.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        try {
          j->done.set_value(j->fn());
        } catch (...) {
          j->done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<Job*>(p); });
  while (fut.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (quitting_) return std::nullopt;
  return fut.get();
}

}  // namespace shell
