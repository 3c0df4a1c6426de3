// Records against their stored JSON text: each case is written and compared byte for byte with
// tests/fixtures/records/<set>.tsv, then read back and written again to the same text.
// KELVRA_RECORD_BYTES_WRITE=1 writes the file from today's writers instead of comparing.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "util/json.hpp"

namespace record_bytes {

struct Case {
  std::string name;
  std::function<std::string()> write;
  // Reads the text back and writes it again; empty for records the system only writes.
  std::function<std::string(const std::string&)> reread;
};

template <class T>
std::string text_of(const T& v) {
  kelvra::Json j = v;
  return kelvra::dump(j);
}

template <class T>
Case written(std::string name, T v) {
  return {std::move(name), [v] { return text_of(v); }, {}};
}

template <class T>
Case round_trip(std::string name, T v) {
  return {std::move(name), [v] { return text_of(v); },
      [](const std::string& text) {
        T back{};
        read_value(kelvra::parse_strict(text), back);
        return text_of(back);
      }};
}

// A record's filled value and its default value.
template <class T>
void both(std::vector<Case>& out, const std::string& name, T filled) {
  out.push_back(round_trip(name + "/filled", std::move(filled)));
  out.push_back(round_trip(name + "/default", T{}));
}
template <class T>
void both_written(std::vector<Case>& out, const std::string& name, T filled) {
  out.push_back(written(name + "/filled", std::move(filled)));
  out.push_back(written(name + "/default", T{}));
}

inline std::string fixture_path(const std::string& set) {
  return (std::filesystem::path(KELVRA_SOURCE_DIR) / "tests" / "fixtures" / "records" / (set + ".tsv")).string();
}

inline void check(const std::string& set, const std::vector<Case>& cases) {
  const std::string path = fixture_path(set);
  if (const char* w = std::getenv("KELVRA_RECORD_BYTES_WRITE"); w && std::string(w) == "1") {
    std::ofstream f(path, std::ios::trunc);
    for (const auto& c : cases) f << c.name << '\t' << c.write() << '\n';
    ASSERT_TRUE(f.good()) << path;
    return;
  }
  std::map<std::string, std::string> stored;
  std::ifstream f(path);
  ASSERT_TRUE(f.good()) << "no stored texts at " << path;
  for (std::string line; std::getline(f, line);) {
    auto tab = line.find('\t');
    if (tab != std::string::npos) stored[line.substr(0, tab)] = line.substr(tab + 1);
  }
  EXPECT_EQ(stored.size(), cases.size()) << "the stored cases and the table differ in number";
  for (const auto& c : cases) {
    auto it = stored.find(c.name);
    if (it == stored.end()) {
      ADD_FAILURE() << c.name << ": not stored";
      continue;
    }
    EXPECT_EQ(c.write(), it->second) << c.name << ": written text";
    if (!c.reread) continue;
    try {
      EXPECT_EQ(c.reread(it->second), it->second) << c.name << ": read back and written again";
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": reading back failed: " << e.what();
    }
  }
}

}  // namespace record_bytes
