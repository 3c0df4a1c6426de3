// The rebuilt tables' files of copies that arrived here, kept a while as seeds for bringing the same root again.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lan_send {

struct ArrivedFile {
  std::string rel;  // as staged: "schema.json", "t/…"
  std::filesystem::path path;
  std::string sha256;
};

// Links the files into a folder of their own under root, for the copy installed as local_id;
// nothing is kept when one can't be linked.
void keep_arrived(const std::filesystem::path& root, const std::string& local_id, const std::vector<ArrivedFile>& files);
// That copy's kept files by SHA-256, while they last; empty when none.
std::map<std::string, std::filesystem::path> arrived_seeds(const std::string& local_id);
void forget_arrived_for_testing();

}  // namespace lan_send
