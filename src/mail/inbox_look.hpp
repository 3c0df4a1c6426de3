// Reading new INBOX mail past the kept mark, counting what waits, forgetting the mark, showing a saved attachment.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mail/understand.hpp"
#include "util/guarded.hpp"

namespace kelvra {
struct AppStore;
}
namespace dispatch {
struct Call;
}

namespace inbox {

struct InboxLook {
  std::vector<Incoming> messages;
  bool first_look = false;
  bool more_waiting = false;
  std::string mailbox = "INBOX";
};
void to_json(kelvra::Json& j, const InboxLook& l);

inline constexpr size_t kKeptPerLook = 50;
// Message bytes one look holds in all; one message alone always fits, as a literal is kept only up to 64 MiB.
inline constexpr size_t kLookBytes = size_t(256) << 20;

// The attachment folder ("mail" in the application cache folder); nothing when the shell names none.
std::optional<std::filesystem::path> mail_folder(dispatch::Call& c);
// Tests (and runs without a shell) name the cache folder; empty restores asking the shell.
void set_cache_folder_for_testing(std::optional<std::filesystem::path> p);

InboxLook look(kelvra::Guarded<kelvra::AppStore>& store, const std::filesystem::path& store_path,
    const std::optional<std::filesystem::path>& folder);
uint32_t waiting(kelvra::Guarded<kelvra::AppStore>& store);
// Throws UserError; nothing outside the mail folder is ever shown.
void reveal(const std::filesystem::path& cache, const std::string& path);

}  // namespace inbox
