// The hidden render window that prints a staged HTML document to a PDF file: no bridge, no scripts, a content policy.
#include <iostream>

#include "shell/shell_impl.hpp"
#include "util/error.hpp"

namespace shell {

namespace fs = std::filesystem;

// Builds the window a PDF is printed from and drives the printing in two steps, each with its own
// callback. open_render_window creates the web view on the main thread, starts the load and
// returns; the loaded callback later tells how it went. print_to_file then queues start_print,
// which looks the window up by label and reports through done. The caller must wait for a
// successful load before it prints, and for the print's report before it calls close_window. Each
// callback is emptied as it is called, so it runs at most once.
fs::path Shell::cache_dir() {
  const char* base = g_get_user_cache_dir();
  if (!base || !*base) throw kelvra::UserError("The system gives no cache folder.");
  return fs::path(base) / cfg_.identifier;
}

void Shell::close_window(const std::string& label) {
  // The lookup happens inside the main-thread job, next to the destruction, so the window can't go
  // away between the two. An unknown label does nothing.
  on_main<int>([this, label] {
    if (Win* w = find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
    return 0;
  });
}

// An empty result means the window exists and its load has begun, not that the page is there. The
// inner optional is the refusal's text, the outer one is on_main giving up while quitting, which
// value_or turns into the closing message.
pdf::Failure Shell::open_render_window(
    const std::string& label, const std::string& title, const std::string& url, std::function<void(bool)> loaded) {
  // Everything is captured by copy: on_main may stop waiting while the job is still queued, and
  // references to the caller's arguments would then dangle.
  return on_main<pdf::Failure>([=, this]() -> pdf::Failure {
    if (!ctx_) return std::string("the window system is not ready");
    if (find(label)) return std::string("a window labelled " + label + " exists");
    auto owned = std::make_unique<Win>();
    Win& w = *owned;
    w.shell = this;
    w.label = label;
    w.bridge = false;
    w.only_url = url;
    w.loaded = loaded;
    w.ucm = webkit_user_content_manager_new();
    WebKitSettings* st = webkit_settings_new();
    webkit_settings_set_enable_javascript(st, FALSE);
    webkit_settings_set_enable_javascript_markup(st, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(st, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(st, FALSE);
    webkit_settings_set_enable_developer_extras(st, FALSE);
    webkit_settings_set_auto_load_images(st, TRUE);
    // The context, content manager and content policy can only be given when the view is
    // constructed, hence g_object_new with properties rather than setters afterwards.
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx_, "user-content-manager", w.ucm,
        "settings", st, "default-content-security-policy", pdf::kRenderPolicy, nullptr));
    g_object_unref(st);
    g_signal_connect(w.view, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
      auto* win = static_cast<Win*>(p);
      // WebKit also sends FINISHED after a failed load. The failure handler has emptied the
      // callback by then, so false stands and no true follows it.
      if (e == WEBKIT_LOAD_FINISHED && win->loaded) std::exchange(win->loaded, {})(true);
    })),
        &w);
    g_signal_connect(w.view, "load-failed",
        G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* e, gpointer p) -> gboolean {
          auto* win = static_cast<Win*>(p);
          std::cerr << "[kelvra] the document could not load " << (uri ? uri : "") << ": "
                    << (e ? e->message : "unknown") << "\n";
          if (win->loaded) std::exchange(win->loaded, {})(false);
          return FALSE;
        })),
        &w);
    // Only the staged file itself; links, frames and new windows go nowhere.
    g_signal_connect(w.view, "decide-policy",
        G_CALLBACK(
            (+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer p) -> gboolean {
              // A response decision is not a navigation decision, so the cast below would not fit
              // it; FALSE leaves it to WebKit's default.
              if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
              auto* win = static_cast<Win*>(p);
              auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
              WebKitNavigationAction* a = webkit_navigation_policy_decision_get_navigation_action(nav);
              const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
              // The comparison is of the exact text: the same address with a fragment added is
              // refused. A new-window request is refused even for the permitted address.
              if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && win->only_url == uri)
                webkit_policy_decision_use(d);
              else webkit_policy_decision_ignore(d);
              return TRUE;
            })),
        &w);
    g_signal_connect(w.view, "permission-request",
        G_CALLBACK((+[](WebKitWebView*, WebKitPermissionRequest* r, gpointer) -> gboolean {
          webkit_permission_request_deny(r);
          return TRUE;
        })),
        nullptr);

    // Only the view is shown further down, never this window, which keeps it off the screen.
    GtkWidget* win = gtk_application_window_new(app_);
    w.window = GTK_WINDOW(win);
    gtk_window_set_title(w.window, title.c_str());
    gtk_window_set_default_size(w.window, 1100, 740);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w.view));
    gtk_widget_show(GTK_WIDGET(w.view));
    // The same window events as any window: recorded, closed by the common rule.
    g_signal_connect(win, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
      auto* x = static_cast<Win*>(p);
      return x->shell->on_delete(*x);
    })),
        &w);
    g_signal_connect(win, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer p) {
      auto* x = static_cast<Win*>(p);
      // Dropped before the common handling, so a window destroyed during its load makes no late
      // report.
      x->loaded = {};
      x->shell->on_destroy(*x);
    })),
        &w);
    g_signal_connect(win, "configure-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
      auto* x = static_cast<Win*>(p);
      windows::record(*x->shell, x->label);
      return FALSE;
    })),
        &w);
    // The handlers hold the address of the Win, which stays put when the vector grows because the
    // vector owns pointers. The load starts last, with the handlers connected and the label
    // findable.
    wins_.push_back(std::move(owned));
    webkit_web_view_load_uri(w.view, url.c_str());
    return std::nullopt;
  }).value_or(pdf::Failure(std::string("Kelvra is closing.")));
}

namespace {

// Keeps the label rather than a Win pointer, so a window closed before the job runs is noticed
// instead of used.
struct PrintJob {
  Shell* shell;
  std::string label;
  std::string uri;
  bool a4;
  std::function<void(bool)> done;
};

void report(PrintJob* j, bool ok) {
  if (j->done) std::exchange(j->done, {})(ok);
}

gboolean start_print(gpointer p) {
  auto* j = static_cast<PrintJob*>(p);
  Win* w = j->shell->find(j->label);
  // No operation owns the job yet, so this path must report and delete it itself.
  if (!w || !w->view) {
    report(j, false);
    delete j;
    return G_SOURCE_REMOVE;
  }
  GtkPrintSettings* ps = gtk_print_settings_new();
  gtk_print_settings_set_printer(ps, "Print to File");
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, j->uri.c_str());
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* paper = gtk_paper_size_new(j->a4 ? GTK_PAPER_NAME_A4 : GTK_PAPER_NAME_LETTER);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_paper_size_free(paper);
  // WebKit leaves a page's own @page margin out of a PDF: the paper's margin is set here.
  constexpr double kMarginMm = 18;
  // On A4, 210 by 297 mm, margins of 18 mm leave 174 by 261 mm for the text.
  gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
  WebKitPrintOperation* op = webkit_print_operation_new(w->view);
  webkit_print_operation_set_print_settings(op, ps);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(ps);
  g_object_unref(setup);
  // "failed" comes before "finished"; the first report counts. The job lives
  // as long as the operation, which is released once it has finished.
  g_signal_connect(op, "failed", G_CALLBACK((+[](WebKitPrintOperation*, GError* e, gpointer p) {
    std::cerr << "[kelvra] printing the document failed: " << (e ? e->message : "unknown") << "\n";
    report(static_cast<PrintJob*>(p), false);
  })),
      j);
  g_signal_connect_data(
      op, "finished", G_CALLBACK((+[](WebKitPrintOperation* o, gpointer p) {
        report(static_cast<PrintJob*>(p), true);
        // The release waits for an idle turn because the operation is still emitting this signal.
        // Its last reference also frees the job, through the destroy function given below.
        g_idle_add(
            +[](gpointer x) -> gboolean {
              g_object_unref(x);
              return G_SOURCE_REMOVE;
            },
            o);
      })),
      j, +[](gpointer p, GClosure*) { delete static_cast<PrintJob*>(p); }, GConnectFlags(0));
  webkit_print_operation_print(op);
  return G_SOURCE_REMOVE;
}

}  // namespace

// A returned failure means done is not called.
pdf::Failure Shell::print_to_file(
    const std::string& label, const std::string& pdf_url, bool a4, std::function<void(bool)> done) {
  if (quitting_) return std::string("Kelvra is closing.");
  auto* j = new PrintJob{this, label, pdf_url, a4, std::move(done)};
  // Called on the main thread, this can run start_print at once, so done(false) may arrive before
  // this function returns.
  g_main_context_invoke(nullptr, &start_print, j);
  return std::nullopt;
}

}  // namespace shell
