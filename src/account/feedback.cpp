// Sending feedback, reading the conversation and its unread count, and their commands.
#include "account/feedback.hpp"

#include "account/service.hpp"
#include "account/session.hpp"
#include "util/error.hpp"
#include "account/state_host.hpp"
#include "dispatch/command.hpp"
#include "util/json_record.hpp"

namespace auth {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Sends feedback and reads it back through the account service's POST, and registers the commands
// that wrap those calls. Each call starts from the session token. Sending and listing turn a
// missing token, no answer or a status other than 200 into a UserError for the user, while the
// unread count quietly falls back to 0. Messages in an answer are read leniently into FeedbackMsg
// and turned into JSON again for the command's result.
const char* kNoServer = "Couldn't reach the server. Check your connection.";

// An integer that fits a signed 64-bit value; nothing for fractions, text or
// values beyond the range.
std::optional<int64_t> i64_at(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  // The integer test also holds for unsigned numbers, so those are left to the range check below.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    uint64_t u = it->get<uint64_t>();
    // 9223372036854775807 still passes; one more gives nothing, where a bare cast would turn it
    // negative.
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace

template <class V>
void fields(V& v, FeedbackMsg& m) {
  v.req("sender", m.sender);
  v.req("body", m.body);
  v.req("meta", m.meta);
  v.req("ts", m.ts);
}
KELVRA_JSON_WRITER(FeedbackMsg)

FeedbackMsg feedback_msg_from(const Json& j) {
  FeedbackMsg m;
  m.sender = text_at(j, "sender").value_or("");
  m.body = text_at(j, "body").value_or("");
  m.meta = text_at(j, "meta").value_or("");
  // The service calls the time "created_at"; the JSON written here calls it "ts".
  m.ts = i64_at(j, "created_at").value_or(0);
  return m;
}

void feedback_send(Host& h, const std::string& text, const std::string& build) {
  auto token = current_token(h);
  if (!token) throw UserError("Sign in to send feedback.");
  std::string t = trim(text);
  // Text of nothing but white space is refused before a request is made, and what is sent is the
  // trimmed text.
  if (t.empty()) throw UserError("Write a message first.");
  Posted p = post("/feedback", Json{{"token", *token}, {"text", t}, {"meta", build + " · linux"}}, 15);
  if (!p) throw UserError(kNoServer);
  if (p.status == 200) return;
  // The service's own sentence wins; the fixed one covers an answer without a text "error".
  throw UserError(text_at(p.answer, "error").value_or("Couldn't send your message."));
}

std::vector<FeedbackMsg> feedback_thread(Host& h) {
  auto token = current_token(h);
  if (!token) throw UserError("Sign in to view your messages.");
  Posted p = post("/feedback/list", Json{{"token", *token}}, 15);
  if (!p) throw UserError(kNoServer);
  if (p.status != 200) throw UserError(text_at(p.answer, "error").value_or("Couldn't load your messages."));
  std::vector<FeedbackMsg> out;
  // A 200 answer without a "messages" array gives an empty conversation, not an error.
  if (p.answer.is_object()) {
    auto it = p.answer.find("messages");
    if (it != p.answer.end() && it->is_array())
      for (const auto& m : *it) out.push_back(feedback_msg_from(m));
  }
  return out;
}

int64_t feedback_unread(Host& h) {
  auto token = current_token(h);
  if (!token) return 0;
  Posted p = post("/feedback/unread", Json{{"token", *token}}, 6);
  // A failed count looks the same as nothing unread, so callers need no error handling for it. The
  // wait is 6 seconds, against 15 for the other two requests.
  if (!p || p.status != 200) return 0;
  return i64_at(p.answer, "unread").value_or(0);
}

namespace {

using dispatch::arg;
constexpr unsigned kWin = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_feedback_send{{.name = "feedback_send",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("text"), arg<std::string>("build")},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      feedback_send(h, c.args.get<std::string>("text"), c.args.get<std::string>("build"));
      return nullptr;
    }}};

const dispatch::Register r_feedback_thread{{.name = "feedback_thread",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      Json out = Json::array();
      // Each message becomes JSON through to_json as it is pushed; an empty conversation stays an
      // empty array, not null.
      for (const auto& m : feedback_thread(h)) out.push_back(m);
      return out;
    }}};

const dispatch::Register r_feedback_unread{{.name = "feedback_unread",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWin,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      StateHost h(c.state);
      return feedback_unread(h);
    }}};

}  // namespace

}  // namespace auth
