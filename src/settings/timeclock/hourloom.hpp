// The Hourloom time-clock client: address and path rules, the error record,
// the key kept in the key ring with the address it was made for, requests and
// the PDF links it hands out. Failures are thrown as Refused, whose text is the
// compact JSON of an error record {status, code, message, retry_after}.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/client.hpp"
#include "util/error.hpp"

namespace kelvra {
class AppState;
}

namespace hourloom {

struct Refused : kelvra::UserError {
  using kelvra::UserError::UserError;
};

// The error record's compact JSON text.
std::string err(uint16_t status, const std::string& code, const std::string& message,
    std::optional<uint64_t> retry_after = std::nullopt);
[[noreturn]] void fail(uint16_t status, const std::string& code, const std::string& message);

// Answers read whole into memory at most this large; PDFs may be larger.
inline constexpr size_t kMaxAnswer = 32u << 20;
inline constexpr size_t kMaxPdf = 64u << 20;

// The address a build carries when the page names none (empty: none).
std::string default_base();
void set_default_base_for_testing(std::string base);

// The address parsed and rebuilt from its parts: https, or http to localhost or
// 127.0.0.1; no user name, query or fragment; no trailing "/". Throws Refused.
std::string base_of(std::string_view address);
// A path under "/v1/" without "..", "://", spaces or control characters. Throws Refused.
std::string path_of(std::string_view path);
// The trimmed link when it lies under the base's PDF folders. Throws Refused.
std::string proof_url(const std::string& base, std::string_view link);
// A file name ending in ".pdf", without characters file systems refuse.
std::string safe_name(std::string_view wanted);
// Seconds of a Retry-After value: a whole number only.
std::optional<uint64_t> retry_after(std::string_view value);

// The key-ring user name of the calling window's workspace.
std::string entry_user(kelvra::AppState& state);
struct Key {
  std::string base;  // the address the key was checked against
  std::string key;
};
// The stored key, or none (nothing stored, unreadable, blank, key ring failing).
std::optional<Key> key(kelvra::AppState& state);

// A client with the service's user agent and time-outs.
http::Client client(size_t max_body = kMaxAnswer);
// The answer's body text on 2xx; otherwise throws the record of the refusal.
std::string answer(http::Response r);
// The record of a request that got no answer.
[[noreturn]] void reach(const http::Error& e, const std::string& base);
// GET base + path with the key. Throws Refused.
std::string get_with(const std::string& base, const std::string& path, const std::string& key);

// The commands' bodies, on the calling window's workspace. Throw Refused.
bool has_key(kelvra::AppState& state);
void forget(kelvra::AppState& state);
std::string connect(kelvra::AppState& state, const std::string& key, const std::string& base);
std::string get(kelvra::AppState& state, const std::string& base, const std::string& path);
// The same answer as the compact JSON text of get()'s string, escaped while it arrives.
std::string get_json_text(kelvra::AppState& state, const std::string& base, const std::string& path);
std::string send_json(kelvra::AppState& state, const std::string& method, const std::string& base,
    const std::string& path, const std::string& body);
// Downloads a PDF link and attaches it to the row; the attachment's name.
// attach_add_here's own refusal passes out as its plain sentence (UserError).
std::string proof(kelvra::AppState& state, const std::string& base, const std::string& url, const std::string& table,
    const std::string& row, const std::string& name);

}  // namespace hourloom
