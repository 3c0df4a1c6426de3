// Reading a place's snapshot for a pull or its preview, and the pull itself.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "places/place_config.hpp"
#include "versions/hooks.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

struct PlaceRead {
  PlaceConfig place;  // the place read, its token filled in
  bool mirror = false;
  bool shared = false;  // the shared branch was read
  bool team = false;    // team mode was on
  std::string ref;
  std::shared_ptr<sync::SyncBackend> client;
  sync::Snapshot snapshot;
};

// The place a pull reads (primary, mirror or shared branch), connected and
// read, what the client learned saved. Throws UserError when the place is not
// ready or holds no snapshot. The caller holds the workspace's lock.
PlaceRead read_pull_place(
    kelvra::AppState& state, DbInner& db, bool from_shared, const std::optional<std::string>& place);

// gh_pull for the calling window's workspace.
std::vector<DatasetInfo> gh_pull(kelvra::AppState& state, bool from_shared, const std::optional<std::string>& place);

}  // namespace db
