// An Hourloom time-clock stand-in for tests: keys per organisation, whoami,
// PDF links, canned answers for other paths, one stateful organisation behind
// the paths nothing is canned for (its test API under /test/ needs no key), and
// knobs for slow, cut-off and huge answers. Every request is logged.
#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/hourloom/organisation.hpp"
#include "support/tls_cert.hpp"

namespace fake_hourloom {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Logged {
  std::string method;
  std::string target;  // path with its query
  Headers headers;     // as received, in order
  size_t body_bytes = 0;
  std::string body;
  // The Authorization header, when one came.
  std::optional<std::string> authorization() const;
};

struct Canned {
  int status = 200;
  Headers headers;
  std::string body;
  std::string content_type = "application/json";
};

class StandIn {
 public:
  // http on 127.0.0.1, or https on localhost (trusted through ca_file()).
  explicit StandIn(bool https = false);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::string base() const;
  std::string host_port() const;  // "127.0.0.1:{port}" or "localhost:{port}"
  int port() const { return port_; }
  // A PEM file of the https certificate, for KELVRA_HOURLOOM_CA.
  std::string ca_file() const { return ca_file_; }
  // Stops answering (the port closes); the destructor does it too.
  void stop();

  // ---- set-up ----
  // A key of an organisation; whoami answers for it.
  std::string add_key(const std::string& org_id, const std::string& org_name, const std::string& label = "Kelvra",
      nlohmann::ordered_json mileage_rate = 0.67);
  // Whoami answers 403 for the key from now on.
  void revoke(const std::string& key);
  // What a request of that method and target (path and query) answers. /v1/
  // targets need a known key first; /api/ ones (PDF links) need none.
  void answer(const std::string& method, const std::string& target, Canned c);
  // A PDF link answering these bytes as application/pdf.
  void pdf(const std::string& target, std::string bytes);

  // ---- the organisation ----
  void employee(nlohmann::ordered_json e);
  nlohmann::ordered_json shift(nlohmann::ordered_json s);
  // A record on the "work", "contracts", "quotes" or "payments" feed.
  nlohmann::ordered_json record(const std::string& kind, nlohmann::ordered_json r);
  std::vector<nlohmann::ordered_json> approvals();
  std::vector<nlohmann::ordered_json> puts();

  // ---- faults ----
  // Every answer waits this long first (cut short when the stand-in stops).
  void slow_ms(int ms);
  // The target's answer promises `promised` bytes, sends `sent` of them and closes.
  void cut_off(const std::string& target, size_t promised, size_t sent);
  // The target answers `bytes` bytes: `head` and then filler.
  void huge(
      const std::string& target, size_t bytes, std::string head = "", std::string content_type = "application/json");

  // ---- what happened ----
  std::vector<Logged> requests();
  void clear_log();

 private:
  struct Org {
    std::string id, name, label, created;
    nlohmann::ordered_json mileage_rate;
    bool revoked = false;
  };
  struct Cut {
    size_t promised, sent;
  };
  struct Huge {
    size_t bytes;
    std::string head, content_type;
  };
  void handle(const httplib::Request& r, httplib::Response& res);
  bool wait_slow();

  bool https_;
  std::unique_ptr<testing_support::TlsCert> cert_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string ca_file_;

  std::mutex m_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  int seq_ = 0;
  int slow_ms_ = 0;
  std::map<std::string, Org> keys_;
  std::map<std::pair<std::string, std::string>, Canned> canned_;
  std::map<std::string, Cut> cuts_;
  std::map<std::string, Huge> huge_;
  std::vector<Logged> log_;
  Organisation org_;
};

}  // namespace fake_hourloom
