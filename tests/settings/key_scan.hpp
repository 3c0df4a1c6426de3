// The files below a folder that hold a text, for tests that a secret reached no file.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace settings_test {

inline std::vector<std::filesystem::path> files_holding(const std::filesystem::path& root, const std::string& text) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().find(text) != std::string::npos) out.push_back(e.path());
  }
  return out;
}

}  // namespace settings_test
