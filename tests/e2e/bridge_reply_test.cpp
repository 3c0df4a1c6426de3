// The bridge's answers in a real web view: answers held past the ten seconds WebKit keeps its JavaScript
// context, then a burst of ordinary ones, round after round; every answer arrives whole and the process lives.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/reply.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Loads the bridge script into a real WebKit view and checks that answers get back to the calls
// that asked. The page's invoke calls arrive as script messages; the handler wraps WebKit's reply
// in a shell::Reply and either sends answer() at once or parks it in Bridge::held. Each round
// parks 300 calls, waits, starts a burst of ordinary calls and then releases the parked ones
// through the main loop. The page counts in window.got and window.bad, which the test reads with
// evaluate(). Nothing moves unless the loop is turned, which run_until() and run_for() do.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that contains the marker isn't
  // replaced again. The marker must not be empty, or the loop would not end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string page() {
  std::ifstream in(KELVRA_BRIDGE_JS);
  std::stringstream bridge;
  bridge << in.rdbuf();
  // The replacements are JavaScript literals, so the strings bring their own quotes and the flag
  // has none.
  std::string js = replace_all(bridge.str(), "__KELVRA_LABEL__", "\"main\"");
  js = replace_all(js, "__KELVRA_TOKEN__", "\"tok\"");
  js = replace_all(js, "__KELVRA_PROOF_APP__", "false");
  // ask(n, held): n calls; each answer must carry its own number back, a refusal its sentence.
  return "<html><body><script>" + js + R"(
window.got = 0; window.bad = [];
window.ask = (n, kind) => { for (let i = 0; i < n; i++) window.__KELVRA__.invoke(kind, {i}).then(
  (v) => { window.got++; if (!v || v.i !== i || v.pad.length < 100) window.bad.push(kind + ' ' + JSON.stringify(v).slice(0, 80)); },
  (e) => { window.got++; if (kind !== 'refuse' || e !== 'No, ' + i + '.') window.bad.push(kind + ' refused ' + String(e)); }); };
window.burst = (rounds) => { let k = 0; const go = () => { window.ask(50, 'now'); window.ask(2, 'refuse'); if (++k < rounds) setTimeout(go, 5); }; go(); };
</script></body></html>)";
}

struct Bridge {
  // Taken where the Bridge is built, so build it on the thread that runs the GTK loop; make_reply
  // is given this id.
  std::thread::id main = std::this_thread::get_id();
  std::vector<std::pair<std::shared_ptr<shell::Reply>, Json>> held;
  int messages = 0;
};

std::string answer(const Json& msg) {
  int i = msg["args"].value("i", -1);
  if (msg.value("cmd", "") == "refuse") return Json{{"ok", false}, {"error", "No, " + std::to_string(i) + "."}}.dump();
  // The padding is 100 to 3,099 characters long, so answers differ in size: call 299 gets 399. The
  // page reports a pad under 100 as bad, so keep the base at 100 or more.
  return Json{{"ok", true}, {"value", {{"i", i}, {"pad", std::string(100 + i % 3000, 'x')}}}}.dump();
}

// Runs the loop until done() holds; false after a generous two minutes.
template <class F>
bool run_until(F done) {
  const gint64 end = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    // The iteration doesn't block, so the deadline is still checked when no event comes; the short
    // sleep keeps an idle wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// The page's value of js, as JSON; null when it gave none within the wait.
Json evaluate(WebKitWebView* view, const char* js) {
  struct Out {
    bool done = false;
    Json value;
  };
  // Shared with the callback, which holds its own heap copy of the pointer. If the wait below
  // gives up, a late callback still writes into a living Out.
  auto out = std::make_shared<Out>();
  webkit_web_view_evaluate_javascript(
      view, js, -1, nullptr, nullptr, nullptr,
      [](GObject* o, GAsyncResult* res, gpointer p) {
        // Takes over the heap copy made for this call, so it is freed on every way out of the
        // callback.
        std::unique_ptr<std::shared_ptr<Out>> out(static_cast<std::shared_ptr<Out>*>(p));
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), res, nullptr);
        char* text = v ? jsc_value_to_json(v, 0) : nullptr;
        (*out)->value = text ? Json::parse(text) : Json();
        g_free(text);
        if (v) g_object_unref(v);
        (*out)->done = true;
      },
      new std::shared_ptr<Out>(out));
  run_until([&] { return out->done; });
  return out->value;
}

void run_for(int ms) {
  // A local is enough for the timer to write to, since the loop below can't end before the timer
  // has fired.
  bool over = false;
  g_timeout_add(
      ms, [](gpointer p) -> gboolean { return *static_cast<bool*>(p) = true, G_SOURCE_REMOVE; }, &over);
  while (!over) g_main_context_iteration(nullptr, TRUE);
}

TEST(BridgeReply, AnswersHeldPastWebKitsContextArriveWholeAmongOrdinaryOnes) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  // Four rounds: the old reply crashed within them in every run tried.
  const int rounds = 4;
  Bridge b;
  bool holding = false;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "kelvra", nullptr);
  struct Ctx {
    Bridge* b;
    bool* holding;
  } ctx{&b, &holding};
  // The plus turns the captureless lambda into a plain function pointer that G_CALLBACK can cast;
  // its state comes in through the last argument.
  g_signal_connect(ucm, "script-message-with-reply-received::kelvra",
      G_CALLBACK((+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r, gpointer p) -> gboolean {
        auto* c = static_cast<Ctx*>(p);
        char* raw = jsc_value_to_string(v);
        Json msg = Json::parse(raw ? raw : "null");
        g_free(raw);
        ++c->b->messages;
        auto reply = shell::make_reply(r, c->b->main);
        // Parking keeps a reference to the reply, so it can be answered long after this handler
        // has returned. Calls of the other kinds are answered on the spot even while holding is
        // on.
        if (*c->holding && msg.value("cmd", "") == "held") c->b->held.emplace_back(reply, msg);
        else reply->send(answer(msg));
        return TRUE;
      })),
      &ctx);
  // The manager is handed over at construction, with its handler already in place, so the page's
  // first message finds it.
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  bool loaded = false;
  // Connected before the load starts, or the finished event could be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
    if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
  })),
      &loaded);
  std::string html = page();
  webkit_web_view_load_html(view, html.c_str(), nullptr);
  ASSERT_TRUE(run_until([&] { return loaded; })) << "the page did not load";

  const int held = 300, bursts = 30;
  int asked = 0;
  for (int round = 0; round < rounds; ++round) {
    holding = true;
    // The trailing true gives the evaluation a plain value to return, as ask() itself returns
    // nothing.
    evaluate(view, ("window.ask(" + std::to_string(held) + ", 'held'); true").c_str());
    asked += held;
    // All 300 must be parked before the long wait begins, so that even the last of them outlives
    // WebKit's context.
    ASSERT_TRUE(run_until([&] { return int(b.held.size()) >= held; })) << "the page's messages did not arrive";
    // Nothing from the page for longer than WebKit keeps its context for the messages.
    run_for(11500);
    holding = false;
    evaluate(view, ("window.burst(" + std::to_string(bursts) + "); true").c_str());
    // A burst step asks 50 ordinary calls and 2 refusals. 30 steps make 1,560, so a round adds
    // 1,860 with the held ones.
    asked += bursts * 52;
    // The 30 steps are at least 5 ms apart, 145 ms in all, so after 100 ms the held answers should
    // still mix with the burst.
    run_for(100);
    // The held ones answered from a worker, as a slow command's are: on the main thread, later.
    std::thread([rs = std::move(b.held)]() mutable {
      for (auto& [r, msg] : rs) {
        // The reply is moved into the job, so the worker thread doesn't keep a reference that it
        // might be the last to drop.
        auto* job = new std::pair<std::shared_ptr<shell::Reply>, std::string>(std::move(r), answer(msg));
        // GLib lets a source be added from another thread; the callback and the delete then run on
        // the main loop. The join below therefore waits for the queueing, not for the sending,
        // which happens as evaluate() turns the loop.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
              auto* j = static_cast<std::pair<std::shared_ptr<shell::Reply>, std::string>*>(p);
              j->first->send(j->second);
              return G_SOURCE_REMOVE;
            },
            job, [](gpointer p) { delete static_cast<std::pair<std::shared_ptr<shell::Reply>, std::string>*>(p); });
      }
    }).join();
    // The next round counts the parked replies from zero.
    b.held.clear();
    Json got;
    // Up to 600 looks with 50 ms between them, about 30 seconds. The page's counter is never
    // reset, so it is compared with the total asked over the rounds so far.
    for (int i = 0; i < 600; ++i) {
      got = evaluate(view, "[window.got, window.bad.slice(0, 5)]");
      if (got[0].get<int>() >= asked) break;
      run_for(50);
    }
    ASSERT_EQ(got[0].get<int>(), asked) << "answers missing after round " << round;
  }
  EXPECT_EQ(evaluate(view, "window.bad"), Json::array());
  // Destroying the window takes the view inside it along; the manager's own reference from its
  // creation is dropped after that.
  gtk_widget_destroy(win);
  g_object_unref(ucm);
}

}  // namespace
