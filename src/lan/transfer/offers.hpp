// Workspaces offered by paired devices, waiting here for an answer; listing and offering to another device.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace lan_send {

struct Offer {
  std::string id;
  std::string from;
  std::string peer_name;
  std::vector<std::pair<std::string, std::string>> items;
  int64_t at = 0;
};
void to_json(kelvra::Json& j, const Offer& o);

// Files an incoming offer (the answering side). Throws kelvra::UserError ("Nothing to send.").
void file_offer(const std::string& sender, const kelvra::Json& ws);
std::vector<Offer> offers_now();

// The commands' bodies; each throws kelvra::UserError with the sentence.
kelvra::Json list(const std::string& peer);
void offer(const std::string& peer, const std::vector<std::string>& ws);
void answer_offer(const std::string& id, bool yes);

void forget_offers_for_testing();

}  // namespace lan_send
