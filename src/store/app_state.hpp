#pragma once
// STAND-IN until the real application state lands on main: only the members
// the shell uses (root, pending_file, checkpoint, the window-to-workspace
// routing). Delete this file when merging the real one.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "util/error.hpp"
#include "util/guarded.hpp"

namespace kelvra {

class AppState {
 public:
  explicit AppState(std::filesystem::path data_root) : root(std::move(data_root)) {}
  void checkpoint() {}

  std::optional<std::string> window_ws(const std::string& label) {
    auto m = window_map.lock();
    auto it = m->find(label);
    if (it == m->end()) return std::nullopt;
    return it->second;
  }
  void set_window_ws(const std::string& label, const std::string& ws) { (*window_map.lock())[label] = ws; }
  void forget_window(const std::string& label) { window_map.lock()->erase(label); }

  const std::filesystem::path root;
  Guarded<std::optional<std::filesystem::path>> pending_file;
  Guarded<std::map<std::string, std::string>> window_map;
};

}  // namespace kelvra
