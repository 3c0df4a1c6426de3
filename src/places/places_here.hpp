// The places of every workspace of the account, and the questions built on them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "places/place_config.hpp"

namespace kelvra {
class AppState;
}

namespace db {

struct WorkspacePlace {
  PlaceConfig config;
  std::string workspace;  // display name
  bool here = false;      // the calling window's workspace
};

struct KeptRepo {
  std::string owner;
  std::string repo;
  std::string workspace;
};

// Primary then mirror of each workspace in store order, only configured ones.
// Other workspaces are read through AppState::read_conn: an open one through
// its own database (a second engine on the file would lose its writes).
std::vector<WorkspacePlace> places_here(kelvra::AppState& state, bool include_here);
std::vector<KeptRepo> kept_repos(const std::vector<WorkspacePlace>& places);
std::optional<std::string> kept_here(
    const std::vector<KeptRepo>& list, const std::string& owner, const std::string& repo);
std::optional<std::string> workspace_using_repo(
    kelvra::AppState& state, const std::string& repo, const std::string& branch);
std::optional<std::string> workspace_using_space(
    kelvra::AppState& state, const std::string& url, const std::string& space);

}  // namespace db
