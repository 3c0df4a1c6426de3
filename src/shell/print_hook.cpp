// A page's print request: GTK's print dialog, or under automation a PDF at the file KELVRA_PRINT_TO names.
#include <cstdlib>
#include <iostream>
#include <string>

#include "shell/shell_impl.hpp"

namespace shell {

namespace {

// Where a driven app prints instead of asking: a test reads the file back.
std::string print_target(bool automation) {
  if (!automation) return {};
  const char* to = std::getenv("KELVRA_PRINT_TO");
  return to && *to ? std::string(to) : std::string();
}

}  // namespace

void Shell::attach_print(Win& w) {
  g_signal_connect(w.view, "print",
      G_CALLBACK((+[](WebKitWebView*, WebKitPrintOperation* op, gpointer self) -> gboolean {
        auto* sh = static_cast<Shell*>(self);
        const std::string target = print_target(sh->automation_);
        // Not handled: the view's own handler opens GTK's print dialog.
        if (target.empty()) return FALSE;
        GError* err = nullptr;
        gchar* uri = g_filename_to_uri(target.c_str(), nullptr, &err);
        if (!uri) {
          std::cerr << "[kelvra] can't print to " << target << ": " << (err ? err->message : "bad path") << "\n";
          if (err) g_error_free(err);
          return TRUE;
        }
        GtkPrintSettings* ps = gtk_print_settings_new();
        gtk_print_settings_set_printer(ps, "Print to File");
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
        webkit_print_operation_set_print_settings(op, ps);
        g_object_unref(ps);
        g_signal_connect(op, "failed", G_CALLBACK((+[](WebKitPrintOperation*, GError* e, gpointer) {
          std::cerr << "[kelvra] printing failed: " << (e ? e->message : "unknown") << "\n";
        })),
            nullptr);
        webkit_print_operation_print(op);
        return TRUE;
      })),
      this);
}

}  // namespace shell
