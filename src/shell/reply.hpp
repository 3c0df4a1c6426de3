// One bridge message's answer: sent once, on the main thread, as the reply's message text.
#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <thread>

namespace shell {

// WebKit reads a reply value in the JavaScript context it holds at the moment of the reply, and lets
// that context go after ten seconds without messages. A value made in the context an older message came
// with (a slow command's, a dialog's) is then read inside another one, which corrupts the process's
// shared strings and crashes it later. So the answer travels as the reply's message text, and no
// JavaScript value is made here; bridge.js reads it from the rejected post.
class Reply {
 public:
  explicit Reply(WebKitScriptMessageReply* reply);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // The first envelope only; later ones are dropped.
  void send(const std::string& envelope);

 private:
  WebKitScriptMessageReply* reply_;
  bool sent_ = false;
};

// Shared by the answer's callbacks. One never answered is answered by WebKit when let go, with a value of
// its own, so the last reference dropped on another thread is let go on the main one.
std::shared_ptr<Reply> make_reply(WebKitScriptMessageReply* reply, std::thread::id main);

}  // namespace shell
