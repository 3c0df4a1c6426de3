// Small steps every sync command shares: the branch a blank name means, the default messages, the shown workspace.
#pragma once
#include <optional>
#include <string>

#include "places/place_config.hpp"

namespace kelvra {
class AppState;
}

namespace db {

inline constexpr const char* kDefaultMessage = "Kelvra update";

// The trimmed text, or "main" when it is blank.
std::string trimmed_or_main(const std::string& s);
// The stored text itself, or "main" when it is blank after trimming.
std::string stored_or_main(const std::string& s);
// The message argument, or the default when it was absent or null.
inline std::string message_or(const std::optional<std::string>& m, const char* dflt) { return m ? *m : dflt; }

// The id of the workspace the calling window shows; empty when the store's lock is poisoned.
std::string shown_workspace(kelvra::AppState& state);

// The place's token put in from the account's saved tokens.
PlaceConfig with_token(kelvra::AppState& state, PlaceConfig c);

}  // namespace db
