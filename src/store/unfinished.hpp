// Workspaces being made from a back-up: marked until they are listed, so the
// files of one whose making was killed are swept at the next start.
#pragma once
#include <filesystem>
#include <string>

#include "store/app_store.hpp"

namespace kelvra {

// Marks the workspace `id` of the account folder as being made by this
// process. The mark goes with done(); a process killed before that leaves
// it, and a later sweep removes what the workspace had on disk.
class MakingMark {
 public:
  MakingMark(const std::filesystem::path& account_folder, const std::string& id);
  void done();

 private:
  std::filesystem::path mark_;
};

// Removes the database, its log and its marked folder for every mark of a
// process that no longer runs whose workspace the store does not list; then
// the mark itself. The folder is the account folder, loaded as `store`.
void sweep_unfinished(const std::filesystem::path& account_folder, const AppStore& store);

}  // namespace kelvra
