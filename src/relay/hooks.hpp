// The relay client behind sync::backend, for the factory in versions/.
#pragma once
#include <memory>

namespace db {
namespace sync {
class SyncBackend;
}

struct PlaceConfig;

std::shared_ptr<sync::SyncBackend> relay_client(const PlaceConfig& config);

}  // namespace db
