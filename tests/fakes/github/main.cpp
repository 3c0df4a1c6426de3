// The GitHub stand-in as a process, for end-to-end tests of the page:
//   kelvra-fake-github [--ca-out FILE] [--login NAME] [--user-code CODE]
//                      [--backup OWNER/REPO=WORKSPACE]... [--repo OWNER/REPO]...
// https on 127.0.0.1; the API and the web host are the same server. A --backup is a repository holding a
// workspace's manifest, a --repo one without; both are in the account's listing, newest first as given.
// Prints its base address on the first line of standard output, then answers one line per line read:
//   approve | deny | pending     what the device code's polls answer from now on
//   fail METHOD PREFIX STATUS [BODY]   the next matching request answers this once
//   log                          the requests so far, as a JSON array of {method, target}
//   clear                        forgets them
// and stops when standard input closes.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakes/github/github_stand_in.hpp"

namespace {

constexpr const char* kDeviceCode = "e2e-device-code";

struct Named {
  std::string owner, repo, workspace;
};

bool split_repo(const std::string& text, Named& out) {
  std::string name = text;
  if (auto eq = text.find('='); eq != std::string::npos) {
    name = text.substr(0, eq);
    out.workspace = text.substr(eq + 1);
  }
  auto slash = name.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == name.size()) return false;
  out.owner = name.substr(0, slash);
  out.repo = name.substr(slash + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using fake_github::J;
  std::string ca_out, login = "ann", user_code = "WDJB-MJHT";
  std::vector<std::pair<Named, bool>> repos;  // with a manifest?
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    Named n;
    if (a == "--ca-out" && i + 1 < argc) {
      ca_out = argv[++i];
    } else if (a == "--login" && i + 1 < argc) {
      login = argv[++i];
    } else if (a == "--user-code" && i + 1 < argc) {
      user_code = argv[++i];
    } else if ((a == "--backup" || a == "--repo") && i + 1 < argc && split_repo(argv[i + 1], n)) {
      ++i;
      repos.push_back({n, a == "--backup"});
    } else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }

  fake_github::StandIn gh;
  gh.set_login(login);
  std::vector<J> listing;
  int day = 28;
  for (const auto& [n, backup] : repos) {
    gh.add_repo(n.owner, n.repo);
    if (backup) {
      J manifest{{"format", "kelvra"}, {"workspace", n.workspace}, {"tables", J::array({J{{"file", "orders.csv"}}})}};
      gh.commit_files(
          n.owner, n.repo, "main", {{"kelvra/kelvra.json", manifest.dump()}, {"kelvra/tables/orders.csv", "id\n1\n"}});
    }
    listing.push_back(J{{"name", n.repo}, {"owner", {{"login", n.owner}}}, {"private", true},
        {"default_branch", "main"}, {"pushed_at", "2026-11-" + std::to_string(day--) + "T10:00:00Z"}});
  }
  gh.set_listing(listing);
  gh.set_device_start(J{{"device_code", kDeviceCode}, {"user_code", user_code},
      {"verification_uri", gh.base() + "/login/device"}, {"expires_in", 900}, {"interval", 1}});
  gh.script_poll(kDeviceCode, {J{{"error", "authorization_pending"}}});
  if (!ca_out.empty()) std::ofstream(ca_out) << gh.ca_pem();

  std::cout << gh.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "approve") {
      gh.script_poll(kDeviceCode,
          {J{{"access_token", "gho_e2eStandInGrant0123456789"}, {"token_type", "bearer"}, {"scope", "repo"}}});
    } else if (word == "deny") {
      gh.script_poll(kDeviceCode, {J{{"error", "access_denied"}}});
    } else if (word == "pending") {
      gh.script_poll(kDeviceCode, {J{{"error", "authorization_pending"}}});
    } else if (word == "fail") {
      std::string method, prefix, body;
      int status = 0;
      in >> method >> prefix >> status;
      std::getline(in >> std::ws, body);
      gh.fail(method, prefix, fake_github::Canned(status, body), 1);
    } else if (word == "log") {
      J out = J::array();
      for (const auto& l : gh.requests()) out.push_back(J{{"method", l.method}, {"target", l.target}});
      std::cout << out.dump() << std::endl;
      continue;
    } else if (word == "clear") {
      gh.clear_log();
    } else {
      std::cout << "unknown: " << word << std::endl;
      continue;
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
