// The Hourloom stand-in as a process, for end-to-end tests of the page:
//   kelvra-fake-hourloom [--https] [--org ID NAME]...
// Each --org adds an organisation and prints its key on a line "key {id} {key}". The first line
// of standard output is the base address; with --https the second is "ca {file}". Serves until
// standard input closes.
#include <iostream>
#include <string>
#include <vector>

#include "fakes/hourloom/hourloom_stand_in.hpp"

int main(int argc, char** argv) {
  bool https = false;
  std::vector<std::pair<std::string, std::string>> orgs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--https") {
      https = true;
    } else if (a == "--org" && i + 2 < argc) {
      orgs.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  fake_hourloom::StandIn hl(https);
  std::cout << hl.base() << "\n";
  if (https) std::cout << "ca " << hl.ca_file() << "\n";
  for (const auto& [id, name] : orgs) std::cout << "key " << id << " " << hl.add_key(id, name) << "\n";
  std::cout << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
