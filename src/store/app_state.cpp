// The account's data folder, and checkpointing every open workspace database.
#include "store/app_state.hpp"

namespace kelvra {

std::filesystem::path AppState::data_dir() {
  try {
    return *account_folder.lock();
  } catch (const UserError&) {
    return root;
  }
}

namespace {

// A poisoned database is skipped; an engine error is caught inside the lock so
// it does not poison a healthy one.
void checkpoint_one(Guarded<db::DbInner>& g) {
  try {
    auto db = g.lock();
    try {
      db->conn->exec("CHECKPOINT;");
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

void AppState::checkpoint() {
  checkpoint_one(*main_db_);
  std::vector<DbRef> list;
  try {
    auto s = slots.lock();
    for (const auto& [id, ref] : *s) list.push_back(ref);
  } catch (const std::exception&) {
    return;
  }
  for (const auto& ref : list) checkpoint_one(*ref);
}

}  // namespace kelvra
