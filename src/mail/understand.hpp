// A received message understood for the mailbox screen: sender, text with and without the quoted reply, thread
// ids, machine-sent mail, the receiving server's checks, and its attachments saved to the cache folder.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace inbox {

struct Auth {
  std::string dkim, spf, dmarc, signed_domain;
  bool checked = false;
};

struct Attached {
  std::string name;
  uint64_t size = 0;
  std::string path;
  std::string note;
};

struct Incoming {
  uint32_t uid = 0;
  std::string from_name, from_email, subject, date, body, full_body, message_id, in_reply_to;
  std::vector<std::string> references;
  bool automatic = false;
  std::string spam_flag;
  Auth auth;
  std::vector<Attached> attachments;
};
void to_json(kelvra::Json& j, const Auth& a);
void to_json(kelvra::Json& j, const Attached& a);
void to_json(kelvra::Json& j, const Incoming& m);

inline constexpr uint64_t kMaxSavedAttachment = 26214400;

// Never fails: a message that does not parse gives the placeholder.
Incoming understand_into(uint32_t uid, const std::string& raw, const std::optional<std::filesystem::path>& folder);
Incoming placeholder(uint32_t uid);

std::string strip_quoted(const std::string& text);
std::string html_to_text(const std::string& html);
std::string result_for(const std::string& auth_results, const std::string& method);
std::string signed_domain(const std::string& auth_results);
// The name an attachment is saved under: no separator, never "." or "..", at most 120 characters.
std::string clean_name(const std::string& given, size_t number);
// The name, or "name (2).ext", "name (3).ext" … when an attachment of the same message already has it.
std::string unique_name(const std::string& name, const std::vector<Attached>& taken);

}  // namespace inbox
