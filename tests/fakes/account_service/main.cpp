// The stand-in account service as a process, for end-to-end tests of the page:
//   kelvra-fake-account-service [--cert-out FILE] [--account EMAIL:PASSWORD]... [--lan-secret EMAIL:HEX]...
// Prints its base address on the first line of standard output and serves until
// standard input closes.
#include <fstream>
#include <iostream>
#include <map>
#include <vector>
#include <string>

#include "fakes/account_service/account_service.hpp"

int main(int argc, char** argv) {
  fakes::AccountService svc;
  std::string cert_out;
  std::vector<std::pair<std::string, std::string>> accounts;
  std::map<std::string, std::string> lan_secrets;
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
      accounts.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (a == "--lan-secret" && i + 1 < argc) {
      std::string v = argv[++i];
      auto colon = v.rfind(':');
      if (colon == std::string::npos) {
        std::cerr << "--lan-secret wants EMAIL:HEX\n";
        return 2;
      }
      lan_secrets[v.substr(0, colon)] = v.substr(colon + 1);
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  for (const auto& [email, password] : accounts) {
    auto secret = lan_secrets.find(email);
    svc.add_account(email, password, true,
        secret == lan_secrets.end() ? std::nullopt : std::optional<kelvra::Json>(secret->second));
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
