// The shell services a page may ask for: events, clipboard text, message and
// file dialogs, opening links, restarting; and files dropped on a window.
#include <iostream>

#include "shell/shell_impl.hpp"

namespace shell {

using kelvra::Json;
using Done = std::function<void(bool, const Json&)>;

namespace {

// Carries out the services a page asks for by name and passes file drops on to it. shell_service
// picks the branch: events, links and clipboard writes are answered before it returns, while
// dialogs and clipboard reads move the callback to the heap, answer from a GTK callback and free
// it there. Arguments come from the page, so a missing or wrongly typed text falls back to a
// default instead of throwing. attach_drops works apart from this: its four signal handlers share
// the drag state kept in Win and send one event when a drop is complete.
std::string str(const Json& a, const char* key, std::string dflt = "") {
  auto it = a.find(key);
  return it != a.end() && it->is_string() ? it->get<std::string>() : dflt;
}
// Only a real JSON true counts; the text "true" or the number 1 gives false.
bool flag(const Json& a, const char* key) {
  auto it = a.find(key);
  return it != a.end() && it->is_boolean() && it->get<bool>();
}

// Returns while the dialog is still open. Unknown kinds become an information box and unknown
// button sets a single OK.
void message_box(Win& w, const Json& a, Done done) {
  std::string kind = str(a, "kind", "info"), buttons = str(a, "buttons", "ok");
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  GtkButtonsType b = buttons == "yesno"      ? GTK_BUTTONS_YES_NO
                     : buttons == "okcancel" ? GTK_BUTTONS_OK_CANCEL
                                             : GTK_BUTTONS_OK;
  // The message goes in as an argument to "%s", so a percent sign in the page's text is shown and
  // not read as a format.
  GtkWidget* d = gtk_message_dialog_new(w.window, GTK_DIALOG_MODAL, type, b, "%s", str(a, "message").c_str());
  gtk_window_set_title(GTK_WINDOW(d), str(a, "title", "Kelvra").c_str());
  auto* cb = new Done(std::move(done));
  g_signal_connect(d, "response", G_CALLBACK((+[](GtkDialog* dlg, int resp, gpointer p) {
    // Closing the dialog without a button also sends a response, neither YES nor OK, so the page
    // gets false.
    auto* f = static_cast<Done*>(p);
    (*f)(true, Json(resp == GTK_RESPONSE_YES || resp == GTK_RESPONSE_OK));
    delete f;
    gtk_widget_destroy(GTK_WIDGET(dlg));
  })),
      cb);
  gtk_widget_show(d);
}

// {title?, directory?, multiple?, defaultPath?, filters?: [{name, extensions: [..]}]}
void file_dialog(Win& w, const Json& a, bool save, Done done) {
  // Saving names one file, so the directory and multiple options are ignored for it.
  bool dir = !save && flag(a, "directory");
  bool multi = !save && flag(a, "multiple");
  GtkFileChooserAction action = save  ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : dir ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* n = gtk_file_chooser_native_new(
      str(a, "title", save ? "Save" : "Open").c_str(), w.window, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(n);
  gtk_file_chooser_set_select_multiple(fc, multi);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  std::string def = str(a, "defaultPath");
  if (!def.empty()) {
    std::filesystem::path p(def);
    std::error_code ec;
    // The error_code form doesn't throw: a path that doesn't exist simply counts as a file name.
    // Saving with "/home/u/a.txt" then opens /home/u with a.txt filled in, while a bare "a.txt"
    // sets only the name.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, def.c_str());
    } else {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      if (save) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }
  if (auto it = a.find("filters"); it != a.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* ff = gtk_file_filter_new();
      gtk_file_filter_set_name(ff, str(f, "name", "Files").c_str());
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) {
            // "*" is every file, also one without a point in its name.
            const std::string& x = ext.get_ref<const std::string&>();
            // Extensions are expected without their point: "txt" becomes "*.txt".
            gtk_file_filter_add_pattern(ff, x == "*" ? "*" : ("*." + x).c_str());
          }
      gtk_file_chooser_add_filter(fc, ff);  // takes the floating reference
    }
  }
  // What the response handler needs after this function has returned; the handler deletes it.
  struct Ctx {
    Done done;
    bool multi;
  };
  g_signal_connect(n, "response", G_CALLBACK((+[](GtkNativeDialog* d, int resp, gpointer p) {
    auto* c = static_cast<Ctx*>(p);
    // Stays null when the user cancels. With multiple set the answer is a list even for one file;
    // otherwise it is the bare path.
    Json out = nullptr;
    if (resp == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      Json list = Json::array();
      for (GSList* l = files; l; l = l->next) list.push_back(static_cast<char*>(l->data));
      g_slist_free_full(files, g_free);
      if (c->multi) out = list;
      else if (!list.empty()) out = list[0];
    }
    c->done(true, out);
    delete c;
    // The native dialog is not owned by GTK's window list, so the reference from its creation
    // keeps it alive until this response.
    g_object_unref(d);
  })),
      (new Ctx{std::move(done), multi}));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(n), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(n));
}

}  // namespace

// Checks the address itself, because it can be called without going through shell_service. The
// launch has no callback, so a failure there is not reported.
void Shell::open_link(const std::string& uri) {
  if (!windows::may_open(cfg_.permissions, uri)) {
    std::cerr << "[kelvra] not opening an address outside mailto:, tel:, http: and https:\n";
    return;
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

void Shell::shell_service(Win& w, const std::string& service, const Json& a, Done done) {
  if (service == "event:emit") {
    // The contains test must come first: indexing a const object with a missing key is undefined.
    emit_all(str(a, "event"), a.contains("payload") ? a["payload"] : Json(nullptr));
    return done(true, nullptr);
  }
  if (service == "event:emit_to") {
    emit_to(str(a, "label"), str(a, "event"), a.contains("payload") ? a["payload"] : Json(nullptr));
    return done(true, nullptr);
  }
  if (service == "event:listen" || service == "event:unlisten") return done(true, nullptr);  // kept in the page
  if (service == "clipboard:write_text") {
    GtkClipboard* c = gtk_widget_get_clipboard(GTK_WIDGET(w.window), GDK_SELECTION_CLIPBOARD);
    std::string text = str(a, "text");
    gtk_clipboard_set_text(c, text.c_str(), gint(text.size()));
    // Asks for the text to be kept by a clipboard manager, so that it can outlive the program.
    gtk_clipboard_store(c);
    return done(true, nullptr);
  }
  if (service == "clipboard:read_text") {
    GtkClipboard* c = gtk_widget_get_clipboard(GTK_WIDGET(w.window), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_text(
        c,
        +[](GtkClipboard*, const char* text, gpointer p) {
          auto* f = static_cast<Done*>(p);
          (*f)(true, text ? Json(text) : Json(nullptr));
          delete f;
        },
        new Done(std::move(done)));
    return;
  }
  if (service == "dialog:message") return message_box(w, a, std::move(done));
  if (service == "dialog:open") return file_dialog(w, a, false, std::move(done));
  if (service == "dialog:save") return file_dialog(w, a, true, std::move(done));
  if (service == "opener:open_url") {
    std::string url = str(a, "url");
    // Tested here as well because open_link returns nothing, and the page must learn of a refusal.
    if (!windows::may_open(cfg_.permissions, url))
      return done(false, Json("Kelvra only opens e-mail, telephone and web addresses."));
    open_link(url);
    return done(true, nullptr);
  }
  if (service == "process:restart") {
    // The answer goes out before the exit begins, and the restart mark is set before it too. The
    // exit called is Shell's own method, not the C library's.
    done(true, nullptr);
    request_restart();
    exit(0);
    return;
  }
  if (service.rfind("updater:", 0) == 0 || service == "resources:close")
    return updater_service(w, service, a, std::move(done));
  done(false, Json("Kelvra's windows can't use " + service + "."));
}

namespace {

kelvra::Json position(int x, int y) { return kelvra::Json{{"x", x}, {"y", y}}; }

}  // namespace

namespace {

// A drag of files onto a window, seen through GTK's signals. WebKit asks for the
// data while the pointer moves (for the page's own drag events), often before the
// drop and sometimes not again after it, so the files are kept per drag and sent
// only when both the drop and the files are known: once, at the drop's position.
void end_drag(Win& w) {
  // Forgets the whole drag, but leaves a pending leave timer alone.
  if (w.drag) g_object_unref(w.drag);
  w.drag = nullptr;
  w.drag_paths.reset();
  w.drop_at.reset();
  w.drag_inside = false;
}

// Comparing addresses is enough because the old drag's reference is held until here. drag_inside
// is carried over, so a page already told of an enter isn't told again.
void new_drag(Win& w, GdkDragContext* ctx) {
  if (w.drag == ctx) return;
  bool inside = w.drag_inside;
  end_drag(w);
  w.drag_inside = inside;
  w.drag = GDK_DRAG_CONTEXT(g_object_ref(ctx));
}

// Called after the drop and after the file list, in whichever order they come; the second call
// sends. The state is cleared before sending, so a further call finds nothing. A drop with no
// local files clears the state and sends nothing.
void send_drop_when_ready(Win& w) {
  if (!w.drop_at || !w.drag_paths) return;
  Json paths = std::move(*w.drag_paths);
  Json at = std::move(*w.drop_at);
  end_drag(w);
  if (!paths.empty()) w.shell->emit_to(w.label, "drag-drop", {{"paths", paths}, {"position", at}});
}

}  // namespace

void Shell::attach_drops(Win& w) {
  // Files dropped on a window go to its page with their paths; the page decides.
  g_signal_connect(w.view, "drag-motion",
      G_CALLBACK((+[](GtkWidget*, GdkDragContext* ctx, int x, int y, guint, gpointer p) -> gboolean {
        auto* win = static_cast<Win*>(p);
        // Motion proves the pointer is still here, so a leave waiting to be confirmed is
        // withdrawn.
        if (win->leave_timer) {
          g_source_remove(win->leave_timer);
          win->leave_timer = 0;
        }
        new_drag(*win, ctx);
        Json payload = {{"paths", Json::array()}, {"position", position(x, y)}};
        win->shell->emit_to(win->label, win->drag_inside ? "drag-over" : "drag-enter", payload);
        win->drag_inside = true;
        // FALSE lets WebKit's own drag handling run as well.
        return FALSE;
      })),
      &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK((+[](GtkWidget*, GdkDragContext*, guint, gpointer p) {
    auto* win = static_cast<Win*>(p);
    // GTK sends a leave just before a drop: wait to see which it is.
    if (win->leave_timer) g_source_remove(win->leave_timer);
    // A drop within these 80 ms sets drop_at, and the timer then says nothing.
    win->leave_timer = g_timeout_add(
        80,
        +[](gpointer q) -> gboolean {
          auto* x = static_cast<Win*>(q);
          x->leave_timer = 0;
          if (x->drop_at) return G_SOURCE_REMOVE;  // dropped: its files are on their way
          if (x->drag_inside) x->shell->emit_to(x->label, "drag-leave", nullptr);
          end_drag(*x);  // left without a drop: nothing of it opens later
          return G_SOURCE_REMOVE;
        },
        win);
  })),
      &w);
  g_signal_connect(w.view, "drag-drop",
      G_CALLBACK((+[](GtkWidget* widget, GdkDragContext* ctx, int x, int y, guint time, gpointer p) -> gboolean {
        auto* win = static_cast<Win*>(p);
        new_drag(*win, ctx);
        // Stored before the list is requested, so the data handler can finish the drop as soon as
        // the files arrive.
        win->drop_at = position(x, y);
        if (!win->drag_paths) {
          // Not asked for yet: ask for the file list ourselves.
          GdkAtom uris = gdk_atom_intern_static_string("text/uri-list");
          for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next)
            if (GDK_POINTER_TO_ATOM(t->data) == uris) {
              gtk_drag_get_data(widget, ctx, uris, time);
              break;
            }
        }
        send_drop_when_ready(*win);
        return FALSE;
      })),
      &w);
  g_signal_connect(w.view, "drag-data-received",
      G_CALLBACK((+[](GtkWidget*, GdkDragContext* ctx, int, int, GtkSelectionData* data, guint, guint, gpointer p) {
        auto* win = static_cast<Win*>(p);
        // Data from another drag is ignored, and the first list of this one stands.
        if (win->drag != ctx || win->drag_paths) return;
        gchar** uris = gtk_selection_data_get_uris(data);
        if (!uris) return;  // another of the drag's kinds, not its file list
        Json paths = Json::array();
        for (gchar** u = uris; *u; ++u)
          if (gchar* f = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.push_back(f);
            g_free(f);
          }
        g_strfreev(uris);
        // Even an empty list is stored: it means the files are known, which lets the drop be
        // finished.
        win->drag_paths = std::move(paths);
        send_drop_when_ready(*win);
      })),
      &w);
}

}  // namespace shell
