// The relay stand-in as a process, for end-to-end tests of the page:
//   kelvra-fake-relay [--setup-code CODE [--space NAME]]
// Plain http on 127.0.0.1. A set-up code makes its computer the owner of a new space, as the code a
// server's installation prints. Prints its base address on the first line of standard output and
// serves until standard input closes; lines on standard input can hold its access list back.
#include <iostream>
#include <string>

#include "fakes/relay/relay_stand_in.hpp"

int main(int argc, char** argv) {
  std::string code, space = "Books";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--setup-code" && i + 1 < argc) {
      code = argv[++i];
    } else if (a == "--space" && i + 1 < argc) {
      space = argv[++i];
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  fake_relay::StandIn relay;
  if (!code.empty()) relay.add_code(code, relay.new_space(space), "owner");
  std::cout << relay.base() << std::endl;
  // "hold access" keeps GET /v1/access waiting (printing "held" as one starts to wait) until "release access".
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "hold access") relay.hold_access(true, [] { std::cout << "held" << std::endl; });
    if (line == "release access") relay.hold_access(false);
  }
  return 0;
}
