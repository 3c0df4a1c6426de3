// Start-up, single instance, the window events and exit.
#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "assets/serve.hpp"
#include "shell/shell.hpp"
#include "shell/shell_impl.hpp"
#include "windows/label.hpp"
#include "windows/session.hpp"
#include "util/private_files.hpp"

namespace shell {

namespace fs = std::filesystem;

// Runs the application from launch to exit: it builds the configuration, opens a hidden main
// window while a second thread builds the state, then joins the two in finish_setup. Until ready_
// is set there, page calls and second launches queue in waiting_, and exit_callback saves nothing.
// Windows, flags and the queue belong to the main thread; the state thread hands over its result
// through built_ or build_error_. Closing goes through on_delete and on_destroy, and run() takes
// the threads down in a fixed order once the loop has ended.
std::string_view window_icon_png();  // generated from config/

Shell::Shell(windows::AppConfig cfg, bool automation) : cfg_(std::move(cfg)), automation_(automation) {
  // The shell must be constructed on the thread that will run the GTK loop: event delivery and
  // replies compare the current thread with this one to decide whether they may touch a window
  // directly.
  main_thread_ = std::this_thread::get_id();
}

Shell::~Shell() {
  if (icon_) g_object_unref(icon_);
  if (ctx_) g_object_unref(ctx_);
  if (app_) g_object_unref(app_);
}

void Shell::trace(const char* step) const {
  if (!g_getenv("KELVRA_STARTUP_TRACE")) return;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  std::cerr << "[kelvra] " << step << " " << ms.count() << " ms after start\n";
}

Win* Shell::find(const std::string& label) {
  // A destroyed window stays in wins_ with a null window pointer, so the label alone is not
  // enough: a closed window must read as not found.
  for (auto& w : wins_)
    if (w->label == label && w->window) return w.get();
  return nullptr;
}

namespace {

// The first argument after the program's path that names an existing regular
// file; options are skipped. `base` resolves relative names when given.
std::optional<std::string> file_argument(gchar** argv, int argc, const char* base) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (a.empty() || a[0] == '-') continue;
    if (!g_utf8_validate(a.c_str(), -1, nullptr)) continue;
    fs::path p(a);
    if (base && p.is_relative()) p = fs::path(base) / p;
    std::error_code ec;
    // Without a base, a relative name is tested against this process's own folder and returned as
    // typed. With base "/home/a", the name "../b.csv" is tested and returned as "/home/b.csv".
    if (fs::is_regular_file(p, ec)) return base ? p.lexically_normal().string() : a;
  }
  return std::nullopt;
}

void fatal(const std::string& sentence) {
  std::cerr << "[kelvra] " << sentence << "\n";
  GtkWidget* d =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "Kelvra can't start");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", sentence.c_str());
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

}  // namespace

int Shell::on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self) {
  auto* s = static_cast<Shell*>(self);
  // The first local launch falls through to setup. Later ones are either served at once or parked
  // with a reference held on the command line, which the queued job gives back after
  // second_launch.
  if (g_application_command_line_get_is_remote(cl) || s->setup_done_) {
    if (s->ready_) {
      s->second_launch(cl);
    } else {
      // Handled once the state exists; the second launch waits for it.
      g_object_ref(cl);
      s->waiting_.push_back([s, cl] {
        s->second_launch(cl);
        g_object_unref(cl);
      });
    }
  } else {
    s->setup(cl);
  }
  return s->exit_code_;
}

void Shell::on_shutdown(GApplication*, gpointer self) { static_cast<Shell*>(self)->exit_callback(); }

void Shell::setup(GApplicationCommandLine* cl) {
  setup_done_ = true;
  trace("setup");
  const char* base = g_get_user_data_dir();
  if (!base || !*base) {
    std::cerr << "[kelvra] no app data dir\n";
    exit_code_ = 1;
    return;
  }
  data_dir_ = fs::path(base) / cfg_.identifier;
  kelvra::private_dir(*data_dir_);  // later file operations report their own errors
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  pending_arg_ = file_argument(argv, argc, nullptr);
  g_strfreev(argv);
  tracker_ = std::make_unique<windows::Tracker>();

  // Opening the workspace and starting the page's processes each take a good
  // part of start-up, so they run side by side: the state on a thread of its
  // own, the page in a hidden main window. No command runs before the state
  // is managed (see on_bridge_message).
  state_thread_ = std::thread([this, root = fs::path(data_dir_->string())] {
    // built_ and build_error_ need no lock: this thread writes them before it queues finish_setup,
    // and finish_setup joins the thread before reading them. An exception must not leave the
    // thread function, as that would end the process.
    try {
      built_ = std::make_unique<kelvra::AppState>(root);
    } catch (const std::exception& e) {
      build_error_ = *e.what() ? e.what() : "the application state could not be built";
    }
    trace("state built");
    // Always queued on the loop, never run here, even once the loop has ended.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          static_cast<Shell*>(p)->finish_setup();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  });

  // One web context for every window, so local storage is shared and kept.
  std::string web_dir = (*data_dir_ / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", web_dir.c_str(), "base-cache-directory", (web_dir + "/cache").c_str(), nullptr);
  ctx_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(ctx_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx_, kScheme, &Shell::serve_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx_);
  // Secure makes WebKit treat pages of the app's scheme as a secure context, which some web
  // features require; the CORS registration lets requests to the scheme take part in cross-origin
  // checks.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(ctx_, TRUE);
    g_signal_connect(ctx_, "automation-started",
        G_CALLBACK((+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          g_signal_connect(session, "create-web-view",
              G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                // A driver that asks for a web view gets the existing main window's one, or null
                // once that window is gone; no extra window is opened for it.
                Win* m = static_cast<Shell*>(self)->find("main");
                return m ? m->view : nullptr;
              }),
              self);
        })),
        this);
  }
  {
    std::string_view png = window_icon_png();
    GBytes* b = g_bytes_new(png.data(), png.size());
    GInputStream* in = g_memory_input_stream_new_from_bytes(b);
    icon_ = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    g_bytes_unref(b);
  }

  trace("web context");
  windows::WindowSpec main = cfg_.main;
  main.hidden = true;  // shown once the session has placed it
  if (auto err = create_now(main)) {
    // Set before fatal(), not after: the dialog there runs a nested main loop in which
    // finish_setup can already fire, and the exit code is what makes it stop early.
    exit_code_ = 1;  // the state, once built, is dropped
    fatal("The window didn't open: " + *err);
    return;
  }
  trace("main window");
}

void Shell::finish_setup() {
  // Queuing this callback was the state thread's last step, so the join is short. It has to come
  // before the early return too, since a joinable std::thread may not be destroyed.
  state_thread_.join();
  trace("state");
  if (exit_code_ != 0 || quitting_) return;
  if (!built_) {
    exit_code_ = 1;
    fatal(build_error_);
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  state_ = std::move(built_);
  // Stored before ready_ is set, so the page calls that were held back already find the file from
  // the command line in the state.
  if (pending_arg_) *state_->pending_file.lock() = fs::path(*pending_arg_);
  dispatcher_ = std::make_unique<dispatch::Dispatcher>(*state_, this);
  commands_ = std::make_unique<CommandThread>();
  windows::restore_session(*this, windows::session_path(data_dir_));
  bool hidden = !tracker_->main_hidden.poisoned() && *tracker_->main_hidden.lock();
  if (!hidden) {
    Win* m = find("main");
    if (m) gtk_window_present(m->window);
  }
  // Must be true before the queue runs: a parked page message goes through on_bridge_message
  // again, which would park it once more while ready_ is false. It comes after the dispatcher and
  // the command thread exist, because those messages use both.
  ready_ = true;
  auto queued = std::move(waiting_);
  waiting_.clear();
  for (auto& f : queued) f();
}

void Shell::second_launch(GApplicationCommandLine* cl) {
  if (auto front = windows::front_window(*this)) {
    if (Win* w = find(*front)) {
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_deiconify(w->window);
      gtk_window_present(w->window);
    }
  }
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  // Resolved against the second launch's own folder: the running one's differs.
  auto file = file_argument(argv, argc, g_application_command_line_get_cwd(cl));
  g_strfreev(argv);
  if (!file) return;
  // The file is both stored and broadcast, since the event does nothing in a page whose bridge
  // function isn't there yet.
  if (state_ && !state_->pending_file.poisoned()) *state_->pending_file.lock() = fs::path(*file);
  emit_all("open-file", *file);
}

void Shell::exit_callback() {
  // Before the session was restored, saving it would overwrite it with nothing.
  if (exit_done_ || !ready_) return;
  // exit() calls this and the shutdown signal calls it again, so the flag makes the second call do
  // nothing. It is set before the work, so a failed save isn't retried; the separate try blocks
  // let the checkpoint run even if saving the session threw.
  exit_done_ = true;
  try {
    windows::save_session(*this, windows::session_path(data_dir_));
  } catch (...) {
  }
  try {
    if (state_) state_->checkpoint();
  } catch (...) {
  }
}

void Shell::exit(int code) {
  on_main<int>([this, code] {
    // The first exit wins: after exit(3), a later exit(0) from a closing window leaves the code at
    // 3. The session is saved here, before the loop is told to stop and while the windows still
    // exist.
    if (quitting_) return 0;
    exit_code_ = code;
    exit_callback();
    quitting_ = true;
    // Let the command's answer go out before the loop stops.
    g_idle_add(
        +[](gpointer a) -> gboolean {
          g_application_quit(G_APPLICATION(a));
          return G_SOURCE_REMOVE;
        },
        app_);
    return 0;
  });
}

gboolean Shell::on_delete(Win& w) {
  windows::record(*this, w.label);
  // The main window is only hidden while another window is showing, and TRUE stops GTK from
  // destroying it. In the other cases FALSE lets the close go on, and on_destroy follows.
  if (w.label == "main" && windows::others_showing(*this, "main")) {
    gtk_widget_hide(GTK_WIDGET(w.window));
    windows::set_main_hidden(*this, true);
    return TRUE;
  }
  windows::mark_closed(*this, w.label);
  return FALSE;
}

void Shell::on_destroy(Win& w) {
  std::string label = w.label;
  if (w.leave_timer) g_source_remove(w.leave_timer);
  w.leave_timer = 0;
  if (w.drag) g_object_unref(w.drag);
  w.drag = nullptr;
  // These handlers were connected with the Win as their data, so they are cut by that pointer. It
  // has to happen before view, ucm and window are cleared below, as the calls need the live
  // objects.
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.ucm, &w);
  g_signal_handlers_disconnect_by_data(w.window, &w);
  windows::mark_closed(*this, label);
  if (state_) {
    try {
      state_->forget_window(label);
    } catch (...) {
    }
  }
  // Closing the main window earlier may have left it alive but hidden. When the last other visible
  // window goes, nothing would be left on screen, so the app is ended explicitly.
  bool ends = label != "main" && !windows::others_showing(*this, label);
  w.window = nullptr;
  w.view = nullptr;
  if (w.ucm) g_object_unref(w.ucm);
  w.ucm = nullptr;
  if (ends) exit(0);
}

int Shell::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::cerr << "[kelvra] no session bus (" << (err ? err->message : "unknown") << "): running as a lone instance\n";
    g_clear_error(&err);
    // Without a session bus no other instance can be found or reached, so each launch runs on its
    // own instead of failing.
    flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  }
  app_ = gtk_application_new(cfg_.identifier.c_str(), flags);
  g_signal_connect(app_, "command-line", G_CALLBACK((&Shell::on_command_line)), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK((&Shell::on_shutdown)), this);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  // Set before the threads are joined, so events that workers still emit are dropped instead of
  // being queued on a loop that has ended. The state thread may still be running here if the loop
  // ended before finish_setup.
  quitting_ = true;
  if (state_thread_.joinable()) state_thread_.join();
  // This goes before the dispatcher because the queued jobs hold a plain pointer to it.
  commands_.reset();    // finishes the long command under way; its answer is not delivered
  dispatcher_.reset();  // joins the workers; those waiting on the loop give up
  if (bus) g_object_unref(bus);
  join_updates();
  if (restart_ && status == 0) {
    // On success execv doesn't return; the process is replaced with the same arguments. That is
    // why the state and threads are wound up first, and why reaching the next line means failure.
    execv(program_.empty() ? "/proc/self/exe" : program_.c_str(), argv);
    std::cerr << "[kelvra] restart failed: " << std::strerror(errno) << "\n";
  }
  return status != 0 ? status : exit_code_;
}

namespace {

struct Context {
  std::optional<windows::AppConfig> cfg;
  std::string error;
};

void* build_context(void* p) {
  auto* c = static_cast<Context*>(p);
  try {
    c->cfg = windows::parse_config(windows::builtin_config_text(), windows::builtin_permissions_text());
    if (!assets::lookup(assets::embedded(), "/index.html")) throw std::runtime_error("the page index.html is missing");
  } catch (const std::exception& e) {
    c->error = e.what();
  }
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  Context ctx;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8,388,608 bytes. Setting it here gives the configuration parser that much stack
  // whatever the default thread size is.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t th;
  if (pthread_create(&th, &attr, &build_context, &ctx) != 0) {
    std::cerr << "[kelvra] unable to create thread with 8MiB stack\n";
    return 101;
  }
  pthread_setname_np(th, "kelvra-context");
  // ctx lives on this stack and the thread writes into it, so it may be read only after this join.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  if (!ctx.cfg) {
    std::cerr << "[kelvra] the generated context failed during its creation: " << ctx.error << "\n";
    return 101;
  }
  Shell shell(std::move(*ctx.cfg), automation);
  return shell.run(argc, argv);
}

}  // namespace shell
