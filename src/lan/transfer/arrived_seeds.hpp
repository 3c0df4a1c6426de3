// The files copies that arrived here were made from, kept a while as seeds for bringing the same root again.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lan_send {

struct ArrivedFile {
  std::string rel;  // as staged: "schema.json", "t/…", "files/…"
  std::filesystem::path path;
  std::string sha256;
};

// The links of one arrived copy, made while its files are still staged.
struct ArrivedLinks {
  std::filesystem::path folder;
  std::map<std::string, std::filesystem::path> by_sha;
};

// Links the files into a folder of their own under root; before the install, which moves the attached
// files into the workspace's folder. Nothing when one can't be linked.
ArrivedLinks link_arrived(const std::filesystem::path& root, const std::vector<ArrivedFile>& files);
// Keeps those links as the seeds of the copy installed as local_id.
void keep_arrived(ArrivedLinks links, const std::string& local_id);
// Drops links whose copy wasn't installed.
void drop_arrived(const ArrivedLinks& links);
// That copy's kept files by SHA-256, while they last; empty when none.
std::map<std::string, std::filesystem::path> arrived_seeds(const std::string& local_id);
void forget_arrived_for_testing();

}  // namespace lan_send
