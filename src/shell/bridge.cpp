// The page's road to the native side: the app's own URL scheme, the command
// bridge with its document-start script, and events into the pages.
#include <libsoup/soup.h>

#include <iostream>

#include <cstdlib>
#include "assets/serve.hpp"
#include "queries/search_turns.hpp"
#include "shell/reply.hpp"
#include "shell/shell_impl.hpp"

namespace shell {

// Connects the pages with native code in three ways: it serves embedded assets under the app's
// scheme, answers messages from an injected script, and evaluates events in the pages. A message
// is held until the shell is ready, checked for page address and window token, then sent to a
// command or a shell service. Commands run through the dispatcher, either directly or by way of
// the command thread, and each answer is a JSON envelope with "ok" and either "value" or "error".
// Replies and events from other threads are moved to the main loop before they touch WebKit.
std::string_view bridge_script();  // generated from bridge.js

namespace {

std::string random_token() {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    // Each 32-bit number becomes exactly eight hex digits, so 255 gives "000000ff" and the token
    // is 32 characters long. The ninth byte of the buffer is for the terminator.
    std::snprintf(buf, sizeof buf, "%08x", g_random_int());
    t += buf;
  }
  return t;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a value that itself contains the placeholder
  // is not expanded again and can't loop. The placeholder must not be empty.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The text must already be valid JSON, as it is spliced in unquoted: 42 gives
// {"ok":true,"value":42}. An error is a plain sentence instead, so envelope_error builds an object
// and lets dump escape it.
std::string envelope_ok_text(const std::string& json_text) { return "{\"ok\":true,\"value\":" + json_text + "}"; }
std::string envelope_error(const std::string& sentence) {
  kelvra::Json j = kelvra::Json::object();
  j["ok"] = false;
  j["error"] = sentence;
  return kelvra::dump(j);
}

void answer_on_main(std::shared_ptr<Reply> r, std::string envelope) {
  struct Job {
    std::shared_ptr<Reply> r;
    std::string text;
  };
  // The job owns the reply and the text. It is freed by the destroy notify rather than in the
  // callback, so it is also released if the source is removed before it ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        j->r->send(j->text);
        return G_SOURCE_REMOVE;
      },
      new Job{std::move(r), std::move(envelope)}, [](gpointer p) { delete static_cast<Job*>(p); });
}

}  // namespace

void Shell::serve_scheme(WebKitURISchemeRequest* req, gpointer self) {
  auto* s = static_cast<Shell*>(self);
  const char* path = webkit_uri_scheme_request_get_path(req);
  auto ans = assets::serve(assets::embedded(), path ? path : "/");
  if (!ans) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  gsize n = ans->bytes.size();
  // g_bytes_new copies the asset, so the stream stays valid after ans goes out of scope, even if
  // WebKit reads it later.
  GBytes* bytes = g_bytes_new(ans->bytes.data(), n);
  GInputStream* in = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(in, gint64(n));
  webkit_uri_scheme_response_set_content_type(res, ans->type.c_str());
  webkit_uri_scheme_response_set_status(res, 200, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Security-Policy", s->config().csp.c_str());
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  soup_message_headers_set_content_type(h, ans->type.c_str(), nullptr);  // the headers' type wins over the response's
  webkit_uri_scheme_response_set_http_headers(res, h);                   // takes ownership
  webkit_uri_scheme_request_finish_with_response(req, res);
  g_object_unref(res);
  g_object_unref(in);
  g_bytes_unref(bytes);
}

void Shell::attach_bridge(Win& w) {
  w.token = random_token();
  // Dumping as JSON yields a quoted and escaped script literal: the label main is inserted as
  // "main", quotes included.
  std::string src = replace_all(std::string(bridge_script()), "__KELVRA_LABEL__", kelvra::dump(kelvra::Json(w.label)));
  src = replace_all(src, "__KELVRA_TOKEN__", kelvra::dump(kelvra::Json(w.token)));
  const char* proof = std::getenv("KELVRA_PROOF_APP");
  src = replace_all(
      src, "__KELVRA_PROOF_APP__", automation_ && proof && std::string_view(proof) == "1" ? "true" : "false");
  // Injection at document start puts the bridge in place before the page's own scripts run. Only
  // the top frame gets it, so the token isn't handed to embedded frames.
  WebKitUserScript* us = webkit_user_script_new(
      src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.ucm, us);
  webkit_user_script_unref(us);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.ucm, "kelvra", nullptr);
  // The message is read here, while WebKit holds its value: nothing of it is kept past the signal.
  g_signal_connect(w.ucm, "script-message-with-reply-received::kelvra",
      G_CALLBACK((+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r, gpointer p) -> gboolean {
        auto* win = static_cast<Win*>(p);
        std::optional<std::string> text;
        // A message that isn't a string leaves text unset, which on_bridge_message later refuses;
        // an empty string still counts as a message.
        if (jsc_value_is_string(v)) {
          char* raw = jsc_value_to_string(v);
          text = raw ? raw : "";
          g_free(raw);
        }
        win->shell->on_bridge_message(*win, std::move(text), r);
        return TRUE;
      })),
      &w);
}

void Shell::on_bridge_message(Win& w, std::optional<std::string> text, WebKitScriptMessageReply* reply) {
  if (!ready_) {
    // The page loads while the state is built: its first calls wait for it
    // rather than fail. Win objects live as long as the shell.
    webkit_script_message_reply_ref(reply);
    if (waiting_.empty()) trace("first call waits");
    Win* win = &w;
    waiting_.push_back([this, win, text = std::move(text), reply]() mutable {
      on_bridge_message(*win, std::move(text), reply);
      webkit_script_message_reply_unref(reply);
    });
    return;
  }
  auto r = make_reply(reply, main_thread_);
  auto refuse = [&](const char* why) {
    std::cerr << "[kelvra] bridge message refused in window " << w.label << ": " << why << "\n";
    r->send(envelope_error("This page can't use Kelvra's commands."));
  };
  const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
  // on_destroy clears the view, so a message that was parked while its window closed is refused
  // here. rfind with position 0 matches only at the start of the address, which makes this a
  // prefix test.
  if (!w.bridge || !uri || std::string(uri).rfind(kOrigin, 0) != 0) return refuse("not the app's own page");
  if (!text) return refuse("not a message of the page's bridge");
  kelvra::Json msg;
  try {
    msg = kelvra::parse_strict(*text);
  } catch (...) {
  }
  // Text that failed to parse leaves msg null, and the is_object test refuses it along with arrays
  // and numbers. That test must come first, as the member lookups need an object.
  if (!msg.is_object() || !msg.contains("token") || msg["token"] != w.token) return refuse("wrong or missing token");
  std::string kind = msg.value("kind", "");
  kelvra::Json args = msg.contains("args") ? msg["args"] : kelvra::Json::object();

  if (kind == "invoke" && msg.contains("cmd") && msg["cmd"].is_string()) {
    std::string cmd = msg["cmd"].get<std::string>();
    static bool first = true;
    if (first) trace(("first command " + cmd).c_str());
    first = false;
    std::thread::id main = main_thread_;
    dispatch::Request req{cmd, args, false, w.label};
    dispatch::Reply answer = [r, main](dispatch::Outcome o) mutable {
      // The outcome's text is JSON on success and a plain sentence on failure, hence the two
      // envelopes. The callback may run on another thread, and then the reply is passed to the
      // main loop.
      std::string env = o.ok ? envelope_ok_text(o.text) : envelope_error(o.text);
      if (std::this_thread::get_id() == main) r->send(env);
      else answer_on_main(std::move(r), std::move(env));
    };
    const auto& table = dispatch::table();
    auto found = table.find(cmd);
    if (!dispatcher_ || found == table.end()) return r->send(envelope_error(dispatch::Dispatcher::not_found(cmd)));
    // A long command runs on the command thread; a command that needs no window
    // follows it there while it is busy, keeping the page's order.
    const dispatch::Command& c = found->second;
    // A search read replaces the window's older ones on the same table before it waits its turn, and
    // reads the whole table: off the main thread, so the windows keep drawing and taking keys.
    bool search = db::search_request_arrives(cmd, w.label, args);
    // While export_csv runs, a Sync command that doesn't inject kApp queues behind it, even a
    // quick one. One that does inject kApp goes straight to the dispatcher unless it is a search
    // or a listed long command, and so do commands of other kinds.
    bool off_main = c.kind == dispatch::Kind::Sync && commands_ &&
                    (search || runs_off_main(cmd) || (commands_->busy() && !(c.inject & dispatch::kApp)));
    if (!off_main) {
      dispatcher_->dispatch(std::move(req), std::move(answer));
      return;
    }
    // A plain pointer is enough, because run() destroys the command thread before the dispatcher.
    dispatch::Dispatcher* d = dispatcher_.get();
    commands_->post([d, req = std::move(req), answer = std::move(answer)]() mutable {
      d->dispatch(std::move(req), std::move(answer));
    });
    return;
  }
  if (kind == "shell" && msg.contains("service") && msg["service"].is_string()) {
    std::string service = msg["service"].get<std::string>();
    // Permission depends on the window's label as well as the service, so the same request can
    // pass in one window and be denied in another.
    if (!windows::allows(cfg_.permissions, w.label, service)) {
      r->send(envelope_error("Kelvra's windows can't use " + service + "."));
      return;
    }
    shell_service(w, service, args, [r](bool ok, const kelvra::Json& v) {
      r->send(ok ? envelope_ok_text(kelvra::dump(v))
                 : envelope_error(v.is_string() ? v.get<std::string>() : kelvra::dump(v)));
    });
    return;
  }
  // Also reached by a known kind whose "cmd" or "service" is missing or not a string.
  refuse("unknown message");
}

void Shell::deliver(Win& w, const std::string& event, const kelvra::Json& payload) {
  if (!w.bridge || !w.view) return;
  // The && guard makes the script do nothing in a page that hasn't defined the function. Name and
  // payload are dumped as JSON, so quotes in them can't break the script.
  std::string js = "window.__kelvraDeliver&&window.__kelvraDeliver(" + kelvra::dump(kelvra::Json(event)) + "," +
                   kelvra::dump(payload) + ");";
  webkit_web_view_evaluate_javascript(
      w.view, js.c_str(), gssize(js.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::emit_all(const std::string& event, const kelvra::Json& payload) {
  if (std::this_thread::get_id() != main_thread_) {
    if (quitting_) return;
    // The job captures copies, because the caller's references may be gone when the main loop runs
    // it. There it calls emit_all again, which then takes the direct path below.
    auto* job = new std::function<void()>([this, event, payload] { emit_all(event, payload); });
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return;
  }
  for (auto& w : wins_) deliver(*w, event, payload);
}

void Shell::emit_to(const std::string& label, const std::string& event, const kelvra::Json& payload) {
  if (std::this_thread::get_id() != main_thread_) {
    if (quitting_) return;
    auto* job = new std::function<void()>([this, label, event, payload] { emit_to(label, event, payload); });
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    return;
  }
  // An event for a closed or unknown label is dropped silently.
  if (Win* w = find(label)) deliver(*w, event, payload);
}

}  // namespace shell
