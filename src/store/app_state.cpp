#include "store/app_state.hpp"

namespace kelvra {

std::filesystem::path AppState::data_dir() {
  try {
    auto l = account_folder.lock();
    return *l;
  } catch (const UserError&) {
    return root;
  }
}

void AppState::checkpoint() {
  auto run = [](const DbRef& ref) {
    try {
      auto l = ref->lock();
      l->c().exec("CHECKPOINT;");
    } catch (const std::exception&) {
    }
  };
  run(main_db_);
  std::vector<DbRef> refs;
  try {
    auto l = slots.lock();
    for (auto& [id, ref] : *l) refs.push_back(ref);
  } catch (const UserError&) {
    return;
  }
  for (auto& r : refs) run(r);
}

}  // namespace kelvra
