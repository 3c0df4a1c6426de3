// A paired device on loopback for the transfer tests: it opens "/x" requests with the pairing key and answers
// sealed from a script, or with raw bytes, or with an answer it gave before.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lan/pairing/crypto.hpp"
#include "util/json.hpp"

namespace httplib {
class Server;
}

namespace lan_fake {

using kelvra::Json;

struct Answer {
  uint16_t status = 200;
  std::string plain;    // "J…" or "B…", sealed for the request
  bool raw = false;     // send `plain` as it is, unsealed
  bool replay = false;  // send the sealed answer of the previous request again
};

// A sending copy as the peer's "prepare" and "piece" give it.
struct Copy {
  std::string name = "Shop";
  std::vector<std::pair<std::string, std::string>> files;  // (path, bytes)
  std::map<std::string, std::string> listed_sha;           // path → a "sha" to list instead of the real one
  std::string root_device, root_ws;
};

class LanPeer {
 public:
  LanPeer(std::string id, lan_pair::Bytes32 key);
  ~LanPeer();
  uint16_t port() const { return port_; }
  const std::string& id() const { return id_; }

  // Answers every opened request; the default answers "not scripted".
  void script(std::function<Answer(const Json& request)> f);
  // Answers "list", "prepare", "piece" and "done" from a copy.
  void serve_copy(Copy c);
  std::vector<Json> requests();

 private:
  std::string id_;
  lan_pair::Bytes32 key_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  std::mutex m_;
  std::function<Answer(const Json&)> script_;
  std::vector<Json> requests_;
  std::string last_;
};

}  // namespace lan_fake
