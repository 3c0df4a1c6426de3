// The windows: creating them with their web view, and the queries and requests
// of windows::Host. Every GTK call happens on the main thread.
#include <cmath>
#include <iostream>

#include "shell/shell_impl.hpp"

namespace shell {

using windows::Failure;

namespace {

// Runs window queries and requests on the main thread through on_main, finding each target by its
// label in wins_. Queries answer with an optional that is empty when the label is unknown, and
// requests answer with a Failure that is empty on success. GTK works in logical units while
// callers use physical pixels, so positions and sizes are multiplied by the scale on the way out
// and divided by it on the way in. scale_of never returns less than 1, which those divisions need.
// create_now builds the web view, its signal handlers and the native window, then registers the
// window and loads its page.
int scale_of(GtkWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// Uses the monitor's own scale: a 1920 by 1080 geometry at scale 2 is reported as 3840 by 2160.
windows::Monitor physical(GdkMonitor* m) {
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  int s = std::max(1, gdk_monitor_get_scale_factor(m));
  return {r.x * s, r.y * s, r.width * s, r.height * s};
}

// A Failure holding text is an error; one without a value means success.
const Failure kGone = std::string("That window has closed.");

}  // namespace

std::vector<std::string> Shell::labels() {
  return on_main<std::vector<std::string>>([this] {
    std::vector<std::string> out;
    for (auto& w : wins_)
      if (w->window) out.push_back(w->label);
    return out;
  }).value_or(std::vector<std::string>{});
}

// False also when on_main brings back no value, not only for an unknown label.
bool Shell::exists(const std::string& label) {
  return on_main<bool>([this, label] { return find(label) != nullptr; }).value_or(false);
}

// Expects a parameter named label and gives the body w, which is never null there. The body must
// return a value itself. It is variadic so that commas in the body do not split it into several
// arguments. on_main adds an optional around the lambda's own, and value_or flattens the two.
#define KELVRA_QUERY(T, ...)                                      \
  on_main<std::optional<T>>([this, label]() -> std::optional<T> { \
    Win* w = find(label);                                         \
    if (!w) return std::nullopt;                                  \
    __VA_ARGS__                                                   \
  }).value_or(std::nullopt)

std::optional<bool> Shell::visible(const std::string& label) {
  return KELVRA_QUERY(bool, return bool(gtk_widget_get_visible(GTK_WIDGET(w->window))););
}

std::optional<bool> Shell::focused(const std::string& label) {
  return KELVRA_QUERY(bool, return bool(gtk_window_has_toplevel_focus(w->window)););
}

// A window that has not been realized has no GdkWindow yet and counts as not minimized.
std::optional<bool> Shell::minimized(const std::string& label) {
  return KELVRA_QUERY(bool, {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (!g) return false;
    return bool(gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED);
  });
}

std::optional<bool> Shell::maximized(const std::string& label) {
  return KELVRA_QUERY(bool, return bool(gtk_window_is_maximized(w->window)););
}

// GTK gives null for a window without a title, and a std::string must not be built from null.
std::optional<std::string> Shell::title(const std::string& label) {
  return KELVRA_QUERY(std::string, {
    const char* t = gtk_window_get_title(w->window);
    return std::string(t ? t : "");
  });
}

// With scale 2, a GTK position of 100, 50 is reported as 200, 100.
std::optional<windows::Point> Shell::outer_position(const std::string& label) {
  return KELVRA_QUERY(windows::Point, {
    int x = 0, y = 0, s = scale_of(w->window);
    gtk_window_get_position(w->window, &x, &y);
    return windows::Point{x * s, y * s};
  });
}

// The clamp to 0 comes before the cast to unsigned, where -1 would turn into 4294967295.
std::optional<windows::Size> Shell::inner_size(const std::string& label) {
  return KELVRA_QUERY(windows::Size, {
    int cw = 0, ch = 0, s = scale_of(w->window);
    gtk_window_get_size(w->window, &cw, &ch);
    return windows::Size{uint32_t(std::max(0, cw * s)), uint32_t(std::max(0, ch * s))};
  });
}

std::optional<double> Shell::scale_factor(const std::string& label) {
  return KELVRA_QUERY(double, return double(scale_of(w->window)););
}

// Gives nothing for a window that is not realized, since the monitor is looked up from its
// GdkWindow.
std::optional<windows::Monitor> Shell::current_monitor(const std::string& label) {
  return KELVRA_QUERY(windows::Monitor, {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (!g) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g);
    if (!m) return std::nullopt;
    return physical(m);
  });
}

// No display gives no value, which differs from a display with an empty list of monitors.
std::optional<std::vector<windows::Monitor>> Shell::monitors() {
  return on_main<std::optional<std::vector<windows::Monitor>>>([]() -> std::optional<std::vector<windows::Monitor>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return std::nullopt;
    std::vector<windows::Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
      if (GdkMonitor* m = gdk_display_get_monitor(d, i)) out.push_back(physical(m));
    return out;
  }).value_or(std::nullopt);
}

// Copies label and the other parameters into the lambda. The body needs its own closing semicolon,
// because the macro puts the success return right after it. The closing message is the answer when
// on_main brings back no value.
#define KELVRA_REQUEST(...)                 \
  on_main<Failure>([=, this]() -> Failure { \
    Win* w = find(label);                   \
    if (!w) return kGone;                   \
    __VA_ARGS__                             \
    return std::nullopt;                    \
  }).value_or(Failure(std::string("Kelvra is closing.")))

Failure Shell::show(const std::string& label) { return KELVRA_REQUEST(gtk_widget_show(GTK_WIDGET(w->window));); }
Failure Shell::hide(const std::string& label) { return KELVRA_REQUEST(gtk_widget_hide(GTK_WIDGET(w->window));); }
Failure Shell::unminimize(const std::string& label) { return KELVRA_REQUEST(gtk_window_deiconify(w->window);); }
Failure Shell::focus(const std::string& label) {
  return KELVRA_REQUEST(gtk_window_present_with_time(w->window, GDK_CURRENT_TIME););
}
Failure Shell::maximize(const std::string& label) { return KELVRA_REQUEST(gtk_window_maximize(w->window);); }
// Whole-number division drops the remainder: 801 pixels at scale 2 become 400 units. The floor of
// 1 is needed because GTK refuses a width or height of 0.
Failure Shell::set_inner_size(const std::string& label, windows::Size p) {
  return KELVRA_REQUEST({
    int s = scale_of(w->window);
    gtk_window_resize(w->window, std::max(1, int(p.w) / s), std::max(1, int(p.h) / s));
  });
}
// The reverse of outer_position, rounding toward zero: -3 at scale 2 becomes -1.
Failure Shell::set_outer_position(const std::string& label, windows::Point p) {
  return KELVRA_REQUEST({
    int s = scale_of(w->window);
    gtk_window_move(w->window, p.x / s, p.y / s);
  });
}
Failure Shell::set_title(const std::string& label, const std::string& t) {
  return KELVRA_REQUEST(gtk_window_set_title(w->window, t.c_str()););
}
// Success means only that closing was asked for: gtk_window_close goes through delete-event, where
// on_delete can still keep the window open.
Failure Shell::request_close(const std::string& label) { return KELVRA_REQUEST(gtk_window_close(w->window);); }

Failure Shell::create(const windows::WindowSpec& spec) {
  return on_main<Failure>([this, spec] {
    return create_now(spec);
  }).value_or(Failure(std::string("Kelvra is closing.")));
}

Failure Shell::create_now(const windows::WindowSpec& spec) {
  if (!ctx_) return std::string("the window system is not ready");
  // Labels must be unique, as find is how the queries and requests reach a window.
  if (find(spec.label)) return std::string("a window labelled " + spec.label + " exists");
  // The signal handlers below keep the raw address of this Win. It stays valid when owned moves
  // into wins_, because moving the unique_ptr does not move the object.
  auto owned = std::make_unique<Win>();
  Win& w = *owned;
  w.shell = this;
  w.label = spec.label;
  // The bridge is attached only if the configured permissions match this label.
  w.bridge = windows::label_matches(cfg_.permissions, spec.label);
  w.ucm = webkit_user_content_manager_new();
  if (w.bridge) attach_bridge(w);

  // Under automation every window of the app is driven, so a test can reach side windows too.
  bool driven = automation_;
  // These properties can be set only while the view is being constructed, hence g_object_new and a
  // content manager prepared beforehand.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx_, "user-content-manager", w.ucm,
      "is-controlled-by-automation", driven, nullptr));
  WebKitSettings* st = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(st, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(st, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(st, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(st, FALSE);
  // The variable only has to exist; its value is not looked at.
  if (g_getenv("KELVRA_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(st, TRUE);
  // The unary plus turns the lambda into a plain function pointer that G_CALLBACK can cast, and
  // the extra parentheses keep its commas from splitting the macro's arguments.
  g_signal_connect(w.view, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
    if (e == WEBKIT_LOAD_COMMITTED) static_cast<Win*>(p)->shell->trace("page committed");
  })),
      &w);
  g_signal_connect(w.view, "load-failed",
      G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* e, gpointer p) -> gboolean {
        std::cerr << "[kelvra] window " << static_cast<Win*>(p)->label << " could not load " << uri << ": "
                  << (e ? e->message : "unknown") << "\n";
        // FALSE lets WebKit go on with its own error page.
        return FALSE;
      })),
      &w);

  // Navigation stays on the app's own pages; outside addresses go to the opener.
  g_signal_connect(w.view, "decide-policy",
      G_CALLBACK((+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) -> gboolean {
        // Must come before the cast below, since a response decision is not a navigation decision.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
        WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        std::string u = uri ? uri : "";
        // rfind with position 0 is a starts-with test.
        bool own = u.rfind(kOrigin, 0) == 0;
        bool inner = u.rfind("about:", 0) == 0 || u.rfind("blob:kelvra://app", 0) == 0;
        // Requests for a new window never pass here, even for the app's own pages.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || inner)) {
          webkit_policy_decision_use(d);
          return TRUE;
        }
        // A clicked link or a new-window request is handed to open_link. Other foreign navigation,
        // such as a script changing the location, is just dropped.
        if (webkit_navigation_action_get_navigation_type(a) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
          static_cast<Win*>(p)->shell->open_link(u);
        webkit_policy_decision_ignore(d);
        return TRUE;
      })),
      &w);
  // A page whose process died would leave a blank window and drop the answer of
  // whatever it waited for: load it again and say so, once per death.
  g_signal_connect(w.view, "web-process-terminated",
      G_CALLBACK((+[](WebKitWebView* view, WebKitWebProcessTerminationReason why, gpointer p) {
        auto* win = static_cast<Win*>(p);
        // A process ended through the API was stopped on purpose, and without a window there is
        // nothing to reload or to attach the dialog to.
        if (why == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !win->window) return;
        const char* said = why == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "stopped";
        std::cerr << "[kelvra] the page of window " << win->label << " " << said << "; loading it again\n";
        webkit_web_view_reload(view);
        GtkWidget* d = gtk_message_dialog_new(win->window, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
            "This window's page %s and was loaded again. A command it was running may have ended "
            "without showing its answer: check that its work is there.",
            said);
        gtk_window_set_title(GTK_WINDOW(d), "Kelvra");
        // The dialog destroys itself when answered, so this handler returns without waiting.
        g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(d);
      })),
      &w);
  // Destroying the window directly emits no delete-event, so on_delete is not asked when the page
  // closes itself.
  g_signal_connect(w.view, "close", G_CALLBACK((+[](WebKitWebView*, gpointer p) {
    auto* win = static_cast<Win*>(p);
    if (win->window) gtk_widget_destroy(GTK_WIDGET(win->window));
  })),
      &w);
  // The page's alert and confirm boxes become native message dialogs.
  g_signal_connect(w.view, "script-dialog",
      G_CALLBACK((+[](WebKitWebView* v, WebKitScriptDialog* dlg, gpointer p) -> gboolean {
        auto* win = static_cast<Win*>(p);
        // FALSE leaves the dialog to the automation session instead of blocking on a native box.
        if (webkit_web_view_is_controlled_by_automation(v)) return FALSE;
        auto type = webkit_script_dialog_get_dialog_type(dlg);
        if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
        GtkWidget* m = gtk_message_dialog_new(win->window, GTK_DIALOG_MODAL,
            type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
            type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
            webkit_script_dialog_get_message(dlg));
        gtk_window_set_title(GTK_WINDOW(m), "Kelvra");
        // Runs a nested main loop until the user answers, because the page's script is waiting for
        // the result.
        int r = gtk_dialog_run(GTK_DIALOG(m));
        gtk_widget_destroy(m);
        // Closing the box in any other way than OK counts as a refusal.
        if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dlg, r == GTK_RESPONSE_OK);
        return TRUE;
      })),
      &w);
  // Permission requests (notifications, media, clipboard reads…) are not part of the app.
  g_signal_connect(w.view, "permission-request",
      G_CALLBACK((+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) -> gboolean {
        webkit_permission_request_deny(r);
        return TRUE;
      })),
      nullptr);
  attach_drops(w);
  attach_print(w);

  GtkWidget* win = gtk_application_window_new(app_);
  w.window = GTK_WINDOW(win);
  gtk_window_set_title(w.window, spec.title.c_str());
  if (icon_) gtk_window_set_icon(w.window, icon_);
  GdkGeometry hints{};
  hints.min_width = int(std::lround(spec.min_w));
  hints.min_height = int(std::lround(spec.min_h));
  gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The spec's numbers go to GTK as they are, without the division by scale that set_inner_size
  // makes.
  gtk_window_set_default_size(
      w.window, int(std::lround(spec.w.value_or(1100))), int(std::lround(spec.h.value_or(740))));
  // A position is applied only when both coordinates are given; otherwise the placement is left to
  // the system.
  if (spec.x && spec.y) gtk_window_move(w.window, int(std::lround(*spec.x)), int(std::lround(*spec.y)));
  // The container takes over the view's floating reference.
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));

  // on_delete's answer is the signal's result: TRUE stops the close, FALSE lets GTK destroy the
  // window.
  g_signal_connect(win, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
    auto* x = static_cast<Win*>(p);
    return x->shell->on_delete(*x);
  })),
      &w);
  g_signal_connect(win, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer p) {
    auto* x = static_cast<Win*>(p);
    x->shell->on_destroy(*x);
  })),
      &w);
  // Arrives on moves and on resizes; FALSE lets GTK carry on with its own handling.
  g_signal_connect(win, "configure-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
    auto* x = static_cast<Win*>(p);
    windows::record(*x->shell, x->label);
    return FALSE;
  })),
      &w);

  // From here on find can reach the window, so this comes before anything is loaded or presented.
  wins_.push_back(std::move(owned));
  // Loading starts after the handlers are connected, so the first navigation already passes
  // through decide-policy. A hidden window loads its page too.
  webkit_web_view_load_uri(w.view, (std::string(kOrigin) + spec.page).c_str());
  if (!spec.hidden) gtk_window_present(w.window);
  return std::nullopt;
}

}  // namespace shell
