// Small helpers for tests that read and write files on disk.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace csv_test {

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace csv_test
