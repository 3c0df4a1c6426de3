// The answering side's operations, beside the listener's one entry point (hooks.hpp).
#pragma once
#include <filesystem>
#include <string>

#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace lan_send {

// The answer plaintext ("J…" or "B…") of one opened request. Throws kelvra::UserError with the failure.
std::string handle(const std::string& sender, const kelvra::Json& request);
// At the first findable start of the run: the nonces of the last 600 s read back from the account's
// "lan-seen", and the staging folders an earlier run left removed.
void start_serving(const std::filesystem::path& account_folder);
void forget_for_testing();
// Replaces the kept application (null empties it), so each test has its own.
void set_app_for_testing(kelvra::AppState* state);

}  // namespace lan_send
