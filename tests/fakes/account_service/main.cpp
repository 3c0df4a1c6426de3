// The stand-in account service as a process, for end-to-end tests of the page:
//   kelvra-fake-account-service [--cert-out FILE] [--account EMAIL:PASSWORD]...
// Prints its base address on the first line of standard output and serves until
// standard input closes.
#include <fstream>
#include <iostream>
#include <string>

#include "fakes/account_service/account_service.hpp"

int main(int argc, char** argv) {
  fakes::AccountService svc;
  std::string cert_out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cert-out" && i + 1 < argc) {
      cert_out = argv[++i];
    } else if (a == "--account" && i + 1 < argc) {
      std::string v = argv[++i];
      auto colon = v.find(':');
      if (colon == std::string::npos) {
        std::cerr << "--account wants EMAIL:PASSWORD\n";
        return 2;
      }
      svc.add_account(v.substr(0, colon), v.substr(colon + 1));
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  if (!cert_out.empty()) {
    std::ofstream(cert_out) << svc.cert_pem();
  }
  svc.start();
  std::cout << svc.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  svc.stop();
  return 0;
}
