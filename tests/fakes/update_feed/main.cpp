// The update feed stand-in as a process, for end-to-end tests of the updater:
//   kelvra-fake-update-feed --dir DIR [--cert-out FILE] [--cut-short]
// Serves DIR/latest.json at /updates/latest.json and DIR/NAME at /pkg/NAME over
// loopback HTTPS; --cut-short drops each package connection halfway. Prints its
// base address on the first line of standard output and serves until standard input closes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/tls_server.hpp"

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir;
  std::string cert_out;
  bool cut = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--cert-out" && i + 1 < argc) cert_out = argv[++i];
    else if (a == "--cut-short") cut = true;
    else {
      std::cerr << "unknown argument: " << a << "\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "--dir is required\n";
    return 2;
  }
  testing_support::TlsServer server;
  server.routes().Get("/updates/latest.json", [&](const httplib::Request&, httplib::Response& r) {
    std::cerr << "[feed] manifest asked\n";
    r.set_content(slurp(dir / "latest.json"), "application/json");
  });
  server.routes().Get(R"(/pkg/([A-Za-z0-9._-]+))", [&](const httplib::Request& q, httplib::Response& r) {
    std::string name = q.matches[1];
    auto body = std::make_shared<std::string>(slurp(dir / name));
    std::cerr << "[feed] package " << name << " asked\n";
    r.set_content_provider(
        body->size(), "application/octet-stream", [body, cut](size_t off, size_t n, httplib::DataSink& sink) {
          size_t end = cut ? body->size() / 2 : body->size();
          if (off >= end) return false;
          sink.write(body->data() + off, std::min(n, end - off));
          return true;
        });
  });
  if (!cert_out.empty()) std::ofstream(cert_out) << server.cert_pem();
  server.start();
  std::cout << server.base() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
