// The signed-in user's conversation with the maker.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "account/host.hpp"
#include "util/json.hpp"

namespace auth {

struct FeedbackMsg {
  std::string sender;
  std::string body;
  std::string meta;
  int64_t ts = 0;
};
void to_json(kelvra::Json& j, const FeedbackMsg& m);
// Lenient: what is missing or of another type takes the empty text or 0.
FeedbackMsg feedback_msg_from(const kelvra::Json& service_message);

void feedback_send(Host& h, const std::string& text, const std::string& build);
std::vector<FeedbackMsg> feedback_thread(Host& h);
int64_t feedback_unread(Host& h);

}  // namespace auth
