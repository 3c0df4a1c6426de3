// The relay client as a sync backend.
#include "relay/hooks.hpp"

#include "relay/relay_client.hpp"

namespace db {

std::shared_ptr<sync::SyncBackend> relay_client(const PlaceConfig& config) { return std::make_shared<Relay>(config); }

}  // namespace db
