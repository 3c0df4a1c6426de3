// A relay sync server stand-in for tests: spaces, keys, link codes, pieces and versions at api 1–3, with fault knobs.
#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_cert.hpp"

namespace fake_relay {

struct Logged {
  std::string method;
  std::string path;  // with its query
  std::optional<std::string> authorization;
  std::string accept_encoding;
  std::string body;
};

struct Commit {
  std::string id;
  std::optional<std::string> parent;
  std::string message;
  std::string author;
  std::string date;                          // UTC, when it was made
  std::map<std::string, std::string> files;  // path → hash
};

struct Event {
  std::string at;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string who;
  std::string action;
  std::string detail;
};

struct Space {
  std::string id;
  std::string name;
  std::map<std::string, std::string> branches;  // name → commit id
  std::vector<std::string> log;                 // commit ids, oldest first
  std::vector<Event> events;                    // activity, oldest first
  std::vector<nlohmann::ordered_json> reviews;  // number n at n - 1
};

struct Key {
  std::string space;      // empty for the server's own owner key
  std::string name;       // the computer
  std::string role;       // "owner" or "member"
  int64_t created = 0;    // Unix seconds
  int64_t last_seen = 0;  // Unix seconds, 0 until it is used
};

struct Code {
  std::string space;
  std::string role;  // what redeeming it makes the computer
  std::string name;  // the computer it was made for; empty for a set-up code
  int64_t expires;   // Unix seconds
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
  // A PEM file of the https certificate, for KELVRA_RELAY_CA.
  std::string ca_file() const { return ca_file_; }

  // ---- set-up ----
  void set_api(int api, uint64_t piece = 8388608);
  // The key of the computer that set the server up (may add spaces).
  std::string owner_key();
  // A space and the key of its owner computer.
  std::string add_space(const std::string& name, const std::string& computer = "Owner desk");
  std::string space_of(const std::string& key);
  // A member key for a space.
  std::string add_member(const std::string& space, const std::string& computer);
  // A link code the server will redeem for that space ("owner": the code its set-up prints).
  void add_code(const std::string& code, const std::string& space, const std::string& role = "member");
  // A new version on the branch: its head without that file.
  void drop_file(const std::string& space, const std::string& branch, const std::string& path);
  // A space no computer has a key to yet; its id.
  std::string new_space(const std::string& name);

  // ---- faults ----
  // The next n piece uploads are cut off without an answer.
  void drop_puts(int n);
  // Requests whose path starts with prefix answer this status and body, `times` times (-1: always; 0 stops it).
  void fail(const std::string& prefix, int status, const std::string& body = "", int times = -1);
  // Every piece download answers bytes that are not the stored ones.
  void tamper_pieces(bool on);
  // The X-Pieces header of piece downloads, when set.
  void x_pieces(std::optional<std::string> v);
  // A 2xx commit answer without "commit".
  void omit_commit(bool on);
  // Each piece upload waits this long (to see how many run at once).
  void put_delay_ms(int ms);
  // Forgets every stored content, so the next push uploads it all again.
  void forget_contents();
  // What GET /bare answers (POST /bare takes any body): the benchmark's plain transfer.
  void set_bare(std::string bytes);
  // The first request whose path starts with prefix runs hook before it is answered.
  void once(const std::string& prefix, std::function<void()> hook);
  // While on, GET /v1/access waits before it answers; `held` is called as each one starts waiting.
  void hold_access(bool on, std::function<void()> held = {});

  // ---- what happened ----
  std::vector<Logged> requests();
  std::vector<Logged> requests_to(const std::string& prefix);
  void clear_log();
  int most_in_flight() const { return max_in_flight_.load(); }
  std::optional<Commit> commit(const std::string& id);
  std::optional<std::string> branch_head(const std::string& space, const std::string& branch);
  std::optional<std::string> content(const std::string& hash);
  std::vector<std::string> key_names(const std::string& space);

 private:
  void routes();
  std::optional<Key> key_of(const httplib::Request& r);
  void note_body(const httplib::Request& r);
  std::string new_key();
  std::string make_commit(Space& s, const std::string& branch, const std::string& message, const std::string& author,
      std::map<std::string, std::string> files);
  std::optional<std::string> resolve(Space& s, const std::string& ref);
  void note(const std::string& space, const std::string& who, const std::string& action, const std::string& detail);

  bool https_;
  std::unique_ptr<testing_support::TlsCert> cert_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string ca_file_;

  std::mutex m_;
  int api_ = 3;
  uint64_t piece_ = 8388608;
  uint64_t seq_ = 0;
  std::map<std::string, Key> keys_;
  std::map<std::string, Space> spaces_;
  std::map<std::string, Code> codes_;  // reduced code → what it opens
  std::map<std::string, Commit> commits_;
  std::map<std::string, std::string> contents_;                         // hash → bytes
  std::map<std::string, std::map<uint64_t, std::string>> pending_;      // hash → index → gz
  std::map<std::string, std::map<uint64_t, std::string>> pending_raw_;  // hash → index → bytes
  std::map<std::string, std::vector<std::string>> stored_pieces_;       // hash → gz pieces
  std::vector<Logged> log_;
  struct Fail {
    int status;
    std::string body;
    int times;
  };
  std::map<std::string, Fail> fails_;
  int drop_puts_ = 0;
  bool tamper_ = false;
  bool omit_commit_ = false;
  int put_delay_ms_ = 0;
  std::string bare_;
  std::optional<std::string> x_pieces_;
  std::mutex hold_m_;
  std::condition_variable hold_cv_;
  bool hold_ = false;
  std::function<void()> held_;
  std::vector<std::pair<std::string, std::function<void()>>> once_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

}  // namespace fake_relay
