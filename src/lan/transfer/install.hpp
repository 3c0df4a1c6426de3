// A received copy rebuilt on a fenced connection and installed as a new workspace, and where copies first came from.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelvra {
class AppState;
}

namespace db {

// Builds folder/db from folder/schema.json and folder/t/. Throws kelvra::UserError with the sentence.
void lan_rebuild(const std::filesystem::path& folder);
// (new workspace id, the name it was installed under). Throws kelvra::UserError.
std::pair<std::string, std::string> lan_install(kelvra::AppState& state, const std::string& name,
    const std::string& peer_name, const std::filesystem::path& folder);

}  // namespace db

namespace lan_send {

struct Origin {
  std::string local;
  std::string root_device;
  std::string root_ws;
};

std::vector<Origin> origins(kelvra::AppState& state);
// (root device, root workspace): the first record for ws, else this computer and ws itself.
std::pair<std::string, std::string> root_of(kelvra::AppState& state, const std::string& ws, const std::string& own_id);
// Replaces any record of o.local with o; a failed write is dropped.
void add_origin(kelvra::AppState& state, const Origin& o);

}  // namespace lan_send
