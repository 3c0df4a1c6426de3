// A GitHub stand-in for tests: https on 127.0.0.1 with a throw-away CA, git objects with real ids, pulls, device sign-in, knobs and a request log.
#pragma once
#include <httplib.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/tls_cert.hpp"

namespace fake_github {

using J = nlohmann::ordered_json;

struct Logged {
  std::string method;
  std::string target;                          // the raw path and query, as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Canned {
  Canned(int s = 200, std::string b = "", std::vector<std::pair<std::string, std::string>> h = {})
      : status(s), body(std::move(b)), headers(std::move(h)) {}
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Commit {
  std::string tree;
  std::vector<std::string> parents;
  std::string message;
  std::string author;  // the login that made it; empty: the default login
};

struct Repo {
  std::string owner, name;
  bool is_private = true;
  std::string default_branch = "main";
  std::vector<std::string> topics;
  std::map<std::string, std::string> refs;  // branch → commit
  std::string owner_type = "User";
  // What a request whose token no user was added for may do.
  bool push = true, admin = true;
  std::map<std::string, std::pair<std::string, std::string>> people;  // lower login → (login, permission)
};

// An open repository invitation; permission as GitHub words it: "read", "write", "admin".
struct Invite {
  uint64_t id = 0;
  std::string owner, repo, invitee, inviter, permission, created;
};

struct Pull {
  Pull(uint64_t n = 0, std::string t = "", std::string h = "", std::string b = "", std::string text = "",
      std::string u = "")
      : number(n),
        title(std::move(t)),
        head(std::move(h)),
        base(std::move(b)),
        body(std::move(text)),
        user(std::move(u)) {}
  uint64_t number = 0;
  std::string title, head, base, body, user;
  std::string created = "2026-01-01T00:00:00Z";
  bool open = true;
  J mergeable = true;
  std::vector<J> reviews;
};

class StandIn {
 public:
  StandIn();
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& ca_pem() const { return cert_->cert_pem; }

  // ---- set-up ----
  // The login of requests whose token no user was added for.
  void set_login(const std::string& login) {
    std::lock_guard<std::mutex> g(m_);
    login_ = login;
  }
  // An account signed in by its own token. Its rights on a repository come
  // from being its owner or a collaborator; once any user is added,
  // /users/{login} answers 404 for logins never added.
  void add_user(const std::string& login, const std::string& token, const std::string& name = "");
  // An organisation account (/users/{login} "type" "Organization").
  void add_org(const std::string& login);
  // permission: "pull", "push" or "admin".
  void add_collaborator(
      const std::string& owner, const std::string& name, const std::string& login, const std::string& permission);
  std::vector<Invite> invites();
  // A repository; with init, one first commit holding README.md on its default branch.
  void add_repo(const std::string& owner, const std::string& name, bool init = true, bool is_private = true);
  Repo* repo(const std::string& owner, const std::string& name);  // call under no lock held by tests only
  // A commit on a branch holding these files on top of the branch's tree.
  std::string commit_files(const std::string& owner, const std::string& name, const std::string& branch,
      const std::map<std::string, std::string>& files, const std::string& message = "set-up");
  // What GET /user/repos pages through.
  void set_listing(std::vector<J> repos);
  void add_pull(const std::string& owner, const std::string& name, Pull p);
  void set_mergeable(uint64_t number, J value);
  // ---- device sign-in ----
  void set_device_start(J reply);
  // Replies of the token endpoint for this device code, in turn (the last repeats).
  void script_poll(const std::string& device_code, std::vector<J> replies);

  // ---- knobs ----
  // Requests whose method matches and whose raw target starts with prefix
  // answer this, `times` times (-1: always).
  void fail(const std::string& method, const std::string& prefix, Canned reply, int times = -1);
  // The branch's ref reads answer 404 the next k times.
  void unseen(const std::string& branch, int k);
  // Contents replies of files this large or larger carry no content (encoding "none").
  void large_from(size_t bytes);
  // Requests starting with prefix wait this long before answering.
  void hang(const std::string& prefix, int ms);
  // What GET /bare answers; POST /bare takes any body.
  void set_bare(std::string bytes);

  // ---- what happened ----
  std::vector<Logged> requests();
  // Requests whose target starts with prefix (any method when method is empty).
  std::vector<Logged> requests_to(const std::string& prefix, const std::string& method = "");
  void clear_log();
  int most_in_flight() const { return max_in_flight_.load(); }
  std::optional<std::string> head(const std::string& owner, const std::string& name, const std::string& branch);
  std::optional<Commit> commit(const std::string& sha);
  // The file at a commit, or nothing.
  std::optional<std::string> file_at(const std::string& commit_sha, const std::string& path);
  size_t blob_count();
  std::vector<std::string> topics(const std::string& owner, const std::string& name);

 private:
  void handle(const std::string& method, const httplib::Request& req, httplib::Response& res);
  // who: the signed-in login; scoped: it came from a token of add_user.
  void route(const std::string& method, const std::vector<std::string>& seg,
      const std::map<std::string, std::string>& q, const std::string& body, const std::string& who, bool scoped,
      httplib::Response& res);
  struct Rights {
    bool see = false, push = false, admin = false;
  };
  Rights rights(const Repo& r, const std::string& who, bool scoped) const;
  // The account and team-access routes; false when the request is none of them.
  bool route_people(const std::string& method, const std::vector<std::string>& seg, const nlohmann::ordered_json& in,
      const std::string& who, bool scoped, httplib::Response& res);
  std::string put_blob(const std::string& content);
  std::string put_tree(std::map<std::string, std::string> flat);
  std::string put_commit(const std::string& tree, const std::vector<std::string>& parents, const std::string& message);
  std::optional<std::string> resolve_commit(Repo& r, const std::string& ref);
  std::optional<std::string> resolve_tree(Repo& r, const std::string& ref);
  bool descends(const std::string& from, const std::string& ancestor);
  J rest_commit(const std::string& sha);

  std::unique_ptr<testing_support::TlsCert> cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  std::mutex m_;
  std::string login_ = "ann";
  std::map<std::string, std::string> tokens_;  // token → login
  std::map<std::string, J> users_;             // lower login → /users record
  std::vector<Invite> invites_;
  uint64_t next_invite_ = 1;
  std::map<std::string, Repo> repos_;  // lower-case "owner/name"
  std::map<std::string, std::string> blobs_;
  std::map<std::string, std::map<std::string, std::string>> trees_;  // sha → path → blob
  std::map<std::string, Commit> commits_;
  std::vector<J> listing_;
  std::map<std::string, std::vector<Pull>> pulls_;
  uint64_t next_pull_ = 1;
  J device_start_;
  std::map<std::string, std::deque<J>> polls_;
  struct Fail {
    std::string method, prefix;
    Canned reply;
    int times;
  };
  std::vector<Fail> fails_;
  std::map<std::string, int> unseen_;
  size_t large_from_ = SIZE_MAX;
  std::vector<std::pair<std::string, int>> hangs_;
  std::string bare_;
  std::vector<Logged> log_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
};

}  // namespace fake_github
