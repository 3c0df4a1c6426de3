// One bridge message's answer: sent once, on the main thread, as the reply's message text.
#include "shell/reply.hpp"

#include <utility>

namespace shell {

Reply::Reply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

Reply::~Reply() { webkit_script_message_reply_unref(reply_); }

void Reply::send(const std::string& envelope) {
  if (std::exchange(sent_, true)) return;
  webkit_script_message_reply_return_error_message(reply_, envelope.c_str());
}

std::shared_ptr<Reply> make_reply(WebKitScriptMessageReply* reply, std::thread::id main) {
  return std::shared_ptr<Reply>(new Reply(reply), [main](Reply* r) {
    if (std::this_thread::get_id() == main) {
      delete r;
      return;
    }
    // An idle source, never g_main_context_invoke: once the loop no longer holds the
    // context, invoke would run the deletion right here on the worker.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          delete static_cast<Reply*>(p);
          return G_SOURCE_REMOVE;
        },
        r, nullptr);
  });
}

}  // namespace shell
