// The mail account's settings and its two kept passwords: the commands of the Mail settings screen and the readers the senders use.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "store/app_store.hpp"
#include "util/guarded.hpp"

namespace mail {

inline constexpr const char* kBusy = "Storage is busy — try again.";
inline constexpr const char* kNoSecureStore =
    "This machine has no secure store available, so a password can't be kept safely.";

// Runs `f` on the application store under its lock; a poisoned lock answers kBusy.
void with_store(kelvra::Guarded<kelvra::AppStore>& store, const std::function<void(kelvra::AppStore&)>& f);
MailAccount account_copy(kelvra::Guarded<kelvra::AppStore>& store);

// "mail-imap" for "imap", else "mail-smtp" (exact comparison).
std::string key_ring_user(const std::string& which);
// The kept password of that entry; nothing when none can be read or it is empty.
std::optional<std::string> password(const std::string& which);
// The entry under "Kelvra" can be read and holds a non-empty password.
bool has(const std::string& user);

// Empty password: forget it. Throws UserError with the key ring's sentence.
void password_set(const std::string& which, const std::string& pw);
int default_port(const std::string& protocol, const std::string& security);

}  // namespace mail
