// The relay stand-in's routes: health, keys and codes, spaces, access, activity, pieces, commits, trees, files, reviews.
#include "fakes/relay/relay_stand_in.hpp"

#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace fake_relay {

using J = nlohmann::ordered_json;

namespace {

// Serves an in-memory backup relay on a loopback port, with switches that let a test make it fail,
// stall or alter data. A request passes the pre-routing handler, which runs one-time hooks, logs
// it and applies forced failures, then reaches its route, in many cases through `with`, which
// locks and checks the key. Contents are stored by SHA-256, commits map paths to those hashes, and
// branches name commits. m_ guards this state for handlers and test calls alike; make_commit,
// note, resolve and key_of expect it to be held already.
std::string sha(const std::string& b) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(b.data(), b.size(), md, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Gives nothing unless the input holds a complete gzip stream: inflate returns Z_OK while it makes
// progress, so a cut-off stream leaves the loop with Z_BUF_ERROR and a damaged one with
// Z_DATA_ERROR.
std::optional<std::string> inflate_gz(const std::string& in) {
  z_stream z{};
  // 31 is a 15-bit window plus 16, which tells zlib to expect a gzip wrapper.
  if (inflateInit2(&z, 31) != Z_OK) return std::nullopt;
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // avail_out is the unused part of the buffer, so just the bytes produced in this round are
    // added.
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string deflate_gz(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives a worst-case size, so a single Z_FINISH call can write the whole stream;
  // the string is cut to total_out afterwards.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void reply(httplib::Response& res, int status, const J& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void error(httplib::Response& res, int status, const std::string& text) { reply(res, status, J{{"error", text}}); }

// Codes are stored and looked up in this form, so "ab3d-ef" and "AB3DEF" are the same code.
std::string upper_alnum(const std::string& code) {
  std::string out;
  for (unsigned char ch : code)
    if (std::isalnum(ch) && ch < 0x80) out += static_cast<char>(std::toupper(ch));
  return out;
}

int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Second 0 becomes "1970-01-01T00:00:00Z", whatever the local time zone.
std::string utc_text(int64_t secs) {
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// A body that doesn't parse becomes an empty object, so handlers fall back to their default values
// instead of throwing.
J body_of(const httplib::Request& r) {
  J j = J::parse(r.body, nullptr, false);
  return j.is_discarded() ? J::object() : j;
}

}  // namespace

StandIn::StandIn(bool https) : https_(https) {
  if (https) {
    cert_ = std::make_unique<testing_support::TlsCert>(testing_support::make_self_signed());
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert.get(), cert_->key.get());
    char tmpl[] = "/tmp/kelvra-relay-ca-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("relay stand-in: no CA file");
    // mkstemp is used to create a file with a unique name; the stream below opens it again by
    // path, so the descriptor isn't needed.
    close(fd);
    ca_file_ = tmpl;
    std::ofstream(ca_file_) << cert_->cert_pem;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // A request held by hold_access or slowed by put_delay_ms occupies a worker, so the pool needs
  // enough threads to answer others meanwhile.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Routes are registered before the listening thread starts, because the workers read the route
  // tables without a lock.
  routes();
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("relay stand-in: no free port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about two seconds (1000 rounds of 2 ms) for the listener to come up.
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StandIn::~StandIn() {
  // Held requests are let go first: a worker still waiting in /v1/access would keep the server
  // from finishing, and the join would hang.
  hold_access(false);
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (!ca_file_.empty()) ::unlink(ca_file_.c_str());
}

// Each call replaces the callback too. held runs on a server thread with hold_m_ locked, so it
// must not call hold_access itself.
void StandIn::hold_access(bool on, std::function<void()> held) {
  {
    std::lock_guard<std::mutex> g(hold_m_);
    hold_ = on;
    held_ = std::move(held);
  }
  hold_cv_.notify_all();
}

std::string StandIn::host_port() const {
  return std::string(https_ ? "localhost:" : "127.0.0.1:") + std::to_string(port_);
}
std::string StandIn::base() const { return std::string(https_ ? "https://" : "http://") + host_port(); }

// An api below 2 hides the /v2/ routes behind a 404, and one below 3 makes /v2/commit ignore
// "onto".
void StandIn::set_api(int api, uint64_t piece) {
  std::lock_guard<std::mutex> g(m_);
  api_ = api;
  piece_ = piece;
}

// The sequence number in front keeps keys distinct. Number 3 gives "rly_3k3743", as 3 * 7919 =
// 23757 and 23757 % 10007 = 3743.
std::string StandIn::new_key() {
  uint64_t n = ++seq_;
  return "rly_" + std::to_string(n) + "k" + std::to_string(n * 7919 % 10007);
}

// The empty space marks a key for the whole server, which POST /v1/spaces requires together with
// the owner role.
std::string StandIn::owner_key() {
  std::lock_guard<std::mutex> g(m_);
  std::string k = new_key();
  keys_[k] = {"", "Owner desk", "owner", now_secs()};
  return k;
}

// Returns the owner's key, not the space's id; space_of turns one into the other.
std::string StandIn::add_space(const std::string& name, const std::string& computer) {
  std::lock_guard<std::mutex> g(m_);
  std::string id = "sp" + std::to_string(++seq_);
  spaces_[id] = Space{id, name, {}, {}, {}, {}};
  std::string k = new_key();
  keys_[k] = {id, computer, "owner", now_secs()};
  return k;
}

// An unknown key and a key from owner_key both give an empty string.
std::string StandIn::space_of(const std::string& key) {
  std::lock_guard<std::mutex> g(m_);
  auto it = keys_.find(key);
  return it == keys_.end() ? "" : it->second.space;
}

std::string StandIn::add_member(const std::string& space, const std::string& computer) {
  std::lock_guard<std::mutex> g(m_);
  std::string k = new_key();
  keys_[k] = {space, computer, "member", now_secs()};
  return k;
}

// Stored in the normalised form that /v1/link looks up, and good for 1800 seconds, half an hour.
void StandIn::add_code(const std::string& code, const std::string& space, const std::string& role) {
  std::lock_guard<std::mutex> g(m_);
  codes_[upper_alnum(code)] = Code{space, role, "", now_secs() + 1800};
}

// Returns the id and makes no key; add_code or add_member then gives a computer access.
std::string StandIn::new_space(const std::string& name) {
  std::lock_guard<std::mutex> g(m_);
  std::string id = "sp" + std::to_string(++seq_);
  spaces_[id] = Space{id, name, {}, {}, {}, {}};
  return id;
}

// The caller holds m_, so locking here would deadlock. Events are kept oldest first and
// /v1/activity reads them backwards.
void StandIn::note(
    const std::string& space, const std::string& who, const std::string& action, const std::string& detail) {
  spaces_[space].events.push_back(Event{utc_text(now_secs()), who, action, detail});
}

void StandIn::drop_puts(int n) {
  std::lock_guard<std::mutex> g(m_);
  drop_puts_ = n;
}
// A positive times counts down with each matching request, a negative one fails them until it is
// cleared, and 0 clears it. A second call with the same prefix replaces the first.
void StandIn::fail(const std::string& prefix, int status, const std::string& body, int times) {
  std::lock_guard<std::mutex> g(m_);
  if (times == 0) fails_.erase(prefix);
  else fails_[prefix] = {status, body, times};
}
void StandIn::tamper_pieces(bool on) {
  std::lock_guard<std::mutex> g(m_);
  tamper_ = on;
}
void StandIn::x_pieces(std::optional<std::string> v) {
  std::lock_guard<std::mutex> g(m_);
  x_pieces_ = std::move(v);
}
void StandIn::omit_commit(bool on) {
  std::lock_guard<std::mutex> g(m_);
  omit_commit_ = on;
}
void StandIn::put_delay_ms(int ms) {
  std::lock_guard<std::mutex> g(m_);
  put_delay_ms_ = ms;
}

// Commits and branches stay and still name their hashes, so /v2/missing asks for the contents
// again.
void StandIn::forget_contents() {
  std::lock_guard<std::mutex> g(m_);
  contents_.clear();
  stored_pieces_.clear();
}
void StandIn::set_bare(std::string bytes) {
  std::lock_guard<std::mutex> g(m_);
  bare_ = std::move(bytes);
}

std::vector<Logged> StandIn::requests() {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}
// requests() takes the lock and returns a copy; locking here as well would deadlock.
std::vector<Logged> StandIn::requests_to(const std::string& prefix) {
  std::vector<Logged> out;
  for (auto& l : requests())
    if (l.path.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}
// The peak of simultaneous uploads is reset too, so each measurement starts afresh.
void StandIn::clear_log() {
  std::lock_guard<std::mutex> g(m_);
  log_.clear();
  max_in_flight_ = 0;
}
std::optional<Commit> StandIn::commit(const std::string& id) {
  std::lock_guard<std::mutex> g(m_);
  auto it = commits_.find(id);
  if (it == commits_.end()) return std::nullopt;
  return it->second;
}
std::optional<std::string> StandIn::branch_head(const std::string& space, const std::string& branch) {
  std::lock_guard<std::mutex> g(m_);
  auto& b = spaces_[space].branches;
  auto it = b.find(branch);
  if (it == b.end()) return std::nullopt;
  return it->second;
}
// The hook fires for the first request whose path starts with prefix, then is gone. Several hooks
// on one prefix fire in the order they were added, one per request.
void StandIn::once(const std::string& prefix, std::function<void()> hook) {
  std::lock_guard<std::mutex> g(m_);
  once_.emplace_back(prefix, std::move(hook));
}
// Adds a commit on top of the branch with the same files less this path; earlier commits keep it.
// at() throws when the branch doesn't exist.
void StandIn::drop_file(const std::string& space, const std::string& branch, const std::string& path) {
  std::lock_guard<std::mutex> g(m_);
  Space& s = spaces_[space];
  auto files = commits_.at(s.branches.at(branch)).files;
  files.erase(path);
  make_commit(s, branch, "without " + path, "set-up", std::move(files));
}
std::optional<std::string> StandIn::content(const std::string& hash) {
  std::lock_guard<std::mutex> g(m_);
  auto it = contents_.find(hash);
  if (it == contents_.end()) return std::nullopt;
  return it->second;
}
// One name per key, in key order rather than the order of linking, so a computer with two keys is
// listed twice.
std::vector<std::string> StandIn::key_names(const std::string& space) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::string> out;
  for (const auto& [k, v] : keys_)
    if (v.space == space) out.push_back(v.name);
  return out;
}

// Looks from the newest entry back for the same method and target with no body yet, since the
// entry was logged before the body had been read.
void StandIn::note_body(const httplib::Request& r) {
  for (auto it = log_.rbegin(); it != log_.rend(); ++it)
    if (it->path == r.target && it->method == r.method && it->body.empty()) {
      it->body = r.body;
      return;
    }
}

std::optional<Key> StandIn::key_of(const httplib::Request& r) {
  auto a = r.get_header_value("Authorization");
  if (a.rfind("Bearer ", 0) != 0) return std::nullopt;
  auto it = keys_.find(a.substr(7));
  if (it == keys_.end()) return std::nullopt;
  // A copy, so a handler can go on using the key after erasing it from keys_, as /v1/access/remove
  // does when a computer removes itself.
  return it->second;
}

// The branch's present head becomes the parent, and a first commit has none. The branch then moves
// without a check, so a caller that must refuse a moved branch has to compare heads beforehand.
// files is the full tree, not a change against the parent.
std::string StandIn::make_commit(Space& s, const std::string& branch, const std::string& message,
    const std::string& author, std::map<std::string, std::string> files) {
  Commit c;
  c.id = "c" + std::to_string(++seq_);
  if (auto it = s.branches.find(branch); it != s.branches.end()) c.parent = it->second;
  c.message = message;
  c.author = author;
  c.files = std::move(files);
  c.date = utc_text(now_secs());
  commits_[c.id] = c;
  s.branches[branch] = c.id;
  s.log.push_back(c.id);
  s.events.push_back(Event{utc_text(now_secs()), author, "backed up", branch});
  return c.id;
}

// A branch name wins over a commit id spelled the same.
std::optional<std::string> StandIn::resolve(Space& s, const std::string& ref) {
  if (auto it = s.branches.find(ref); it != s.branches.end()) return it->second;
  if (commits_.count(ref)) return ref;
  return std::nullopt;
}

void StandIn::routes() {
  auto& sv = *server_;
  sv.set_pre_routing_handler([this](const httplib::Request& r, httplib::Response& res) {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(m_);
      for (auto it = once_.begin(); it != once_.end(); ++it)
        if (r.path.rfind(it->first, 0) == 0) {
          hook = std::move(it->second);
          once_.erase(it);
          break;
        }
    }
    if (hook) hook();
    std::lock_guard<std::mutex> g(m_);
    // Logged before the answer goes out; the body is read later and filled in by note_body.
    Logged l{r.method, r.target, std::nullopt, r.get_header_value("Accept-Encoding"), ""};
    // A request without the header stays nullopt in the log, distinct from one with an empty
    // value.
    if (r.has_header("Authorization")) l.authorization = r.get_header_value("Authorization");
    log_.push_back(std::move(l));
    // Forced failures come before the route and its key check. Prefixes are tried in map order, so
    // "/v1" is matched before "/v1/link".
    for (auto it = fails_.begin(); it != fails_.end(); ++it)
      if (r.path.rfind(it->first, 0) == 0) {
        res.status = it->second.status;
        res.set_content(it->second.body, "application/json");
        // With times at 2, two requests fail and the third goes through. Negative counts are left
        // alone.
        if (it->second.times > 0 && --it->second.times == 0) fails_.erase(it);
        return httplib::Server::HandlerResponse::Handled;
      }
    // An older api answers with an HTML page rather than the JSON error the routes use, so a
    // client can't count on a JSON body here.
    if (api_ < 2 && r.path.rfind("/v2/", 0) == 0) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  sv.Get("/bare", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(m_);
    res.set_content(bare_, "text/csv");
  });
  sv.Post("/bare", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });

  sv.Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> g(m_);
    reply(res, 200, J{{"api", api_}, {"piece", piece_}});
  });

  // Every route below needs a key; `with` hands the key and its space.
  auto with = [this](auto body) {
    return [this, body](const httplib::Request& r, httplib::Response& res) {
      std::lock_guard<std::mutex> g(m_);
      note_body(r);
      auto k = key_of(r);
      if (!k) return reply(res, 401, J(nullptr));
      // key_of has just found this key, so the lookup updates an entry and can't add one. The
      // handler's k is an earlier copy and keeps the old last_seen.
      keys_[r.get_header_value("Authorization").substr(7)].last_seen = now_secs();
      body(r, res, *k);
    };
  };

  sv.Get("/v1/whoami", with([this](const httplib::Request&, httplib::Response& res, const Key& k) {
    reply(res, 200, J{{"login", k.name}, {"space", k.space}, {"role", k.role}});
  }));

  // Outside `with`, because the caller has no key yet: this is where it gets one.
  sv.Post("/v1/link", [this](const httplib::Request& r, httplib::Response& res) {
    std::lock_guard<std::mutex> g(m_);
    note_body(r);
    J b = body_of(r);
    std::string code = upper_alnum(b.value("code", ""));
    auto it = codes_.find(code);
    // Unknown, used and expired codes get the same answer, and a code has expired from the very
    // second in expires.
    if (it == codes_.end() || it->second.expires <= now_secs()) return error(res, 410, "That code ran out.");
    // Copied before the erase, which destroys the entry. Erasing makes the code good for one use.
    Code c = it->second;
    codes_.erase(it);
    std::string key = new_key();
    keys_[key] = {c.space, b.value("name", ""), c.role, now_secs()};
    note(c.space, b.value("name", ""), "linked with a code", c.name);
    reply(res, 200, J{{"key", key}, {"space", c.space}, {"name", spaces_[c.space].name}, {"role", c.role}});
  });

  sv.Post("/v1/links", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    if (k.role != "owner") return error(res, 403, "Only the computer that set this space up can link others.");
    std::string code;
    // Spreads the sequence number with a multiplication, then takes eight base-31 digits, lowest
    // first. Number 1 gives the remainders 1, 0, 29, 7, 22, 30, 2, 0, hence BA8HZ9CA, sent as
    // "BA8H-Z9CA".
    uint64_t n = ++seq_ * 2654435761u;
    // The 31 characters leave out I, L, O, 0 and 1; the 31 in the loop has to match this length.
    static const char* alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    for (int i = 0; i < 8; ++i, n /= 31) code += alphabet[n % 31];
    std::string name = body_of(r).value("name", "");
    int64_t expires = now_secs() + 600;
    // Stored without the dash that the answer shows, since /v1/link strips it. The code lasts 600
    // seconds.
    codes_[code] = Code{k.space, "member", name, expires};
    note(k.space, k.name, "made a link code", name);
    reply(res, 200, J{{"code", code.substr(0, 4) + "-" + code.substr(4)}, {"name", name}, {"expires", expires}});
  }));

  sv.Post("/v1/links/cancel", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    std::string name = body_of(r).value("name", "");
    // Drops each code of this space with that name, used for linking or not yet expired alike;
    // with no match the answer is still ok. Taking the iterator from erase keeps the loop valid.
    for (auto it = codes_.begin(); it != codes_.end();)
      it = (it->second.space == k.space && it->second.name == name) ? codes_.erase(it) : std::next(it);
    note(k.space, k.name, "cancelled a link code", name);
    reply(res, 200, J{{"ok", true}});
  }));

  auto access = with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    std::string mine = r.get_header_value("Authorization").substr(7);
    J people = J::array();
    for (const auto& [key, v] : keys_)
      if (v.space == k.space) {
        J p{{"name", v.name}, {"you", key == mine}, {"role", v.role}, {"created", v.created}};
        // A zero last_seen is left out of the answer instead of being shown as a time.
        if (v.last_seen) p["last_seen"] = v.last_seen;
        people.push_back(std::move(p));
      }
    J pending = J::array();
    // Expired codes can remain in codes_, so they are filtered out here.
    for (const auto& [code, c] : codes_)
      if (c.space == k.space && c.expires > now_secs()) pending.push_back(J{{"name", c.name}, {"expires", c.expires}});
    reply(res, 200, J{{"people", people}, {"pending", pending}});
  });
  sv.Get("/v1/access", [this, access](const httplib::Request& r, httplib::Response& res) {
    {
      // The wait uses hold_m_ and ends before access locks m_, so other routes keep answering
      // while this one is held. Waiting inside `with` would block them.
      std::unique_lock<std::mutex> g(hold_m_);
      if (hold_ && held_) held_();
      hold_cv_.wait(g, [this] { return !hold_; });
    }
    access(r, res);
  });

  sv.Post("/v1/access/remove", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    if (k.role != "owner") return error(res, 403, "Only the computer that set this space up can remove others.");
    std::string name = body_of(r).value("name", "");
    // Removes each key of that name in this space, which may include the caller's own.
    for (auto it = keys_.begin(); it != keys_.end();)
      it = (it->second.space == k.space && it->second.name == name) ? keys_.erase(it) : std::next(it);
    note(k.space, k.name, "removed a computer", name);
    reply(res, 200, J{{"ok", true}});
  }));

  // Newest first, at most ?limit entries.
  sv.Get("/v1/activity", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    // Without the parameter the limit is 200; text that isn't a number reads as 0 and gives an
    // empty list.
    size_t limit = r.has_param("limit") ? std::strtoul(r.get_param_value("limit").c_str(), nullptr, 10) : 200;
    J list = J::array();
    const auto& ev = spaces_[k.space].events;
    for (auto it = ev.rbegin(); it != ev.rend() && list.size() < limit; ++it)
      list.push_back(
          J{{"at", it->at}, {"who", it->who}, {"action", it->action}, {"detail", it->detail}, {"ip", r.remote_addr}});
    reply(res, 200, list);
  }));

  sv.Post("/v1/spaces", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    // The owner of a single space is refused as well: the key must belong to no space.
    if (k.role != "owner" || !k.space.empty())
      return error(res, 403, "Only the computer that set this server up can add spaces.");
    std::string id = "sp" + std::to_string(++seq_);
    std::string name = body_of(r).value("name", "");
    spaces_[id] = Space{id, name, {}, {}, {}, {}};
    std::string key = new_key();
    // The computer gets a second key for the new space and keeps the server-wide one it called
    // with.
    keys_[key] = {id, k.name, "owner", now_secs()};
    note(id, k.name, "added a workspace", name);
    reply(res, 200, J{{"key", key}, {"space", id}, {"name", name}, {"role", "owner"}});
  }));

  sv.Post("/v1/push", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    J b = body_of(r);
    std::map<std::string, std::string> files;
    // The listed files become the whole tree of the commit, so a path left out is gone from it. A
    // body without "files" gives an empty tree.
    for (const auto& f : b["files"]) {
      std::string c = f.value("content", "");
      std::string h = sha(c);
      contents_[h] = c;
      // Stored as a single gzip piece, so /v2/pieces can serve it as index 0 of 1.
      stored_pieces_[h] = {deflate_gz(c)};
      files[f.value("path", "")] = h;
    }
    std::string id = make_commit(spaces_[k.space], b.value("branch", "main"), b.value("message", ""), k.name, files);
    // The commit has been made and the branch moved; just its id is kept from the client.
    if (omit_commit_) return reply(res, 200, J{{"ok", true}});
    reply(res, 200, J{{"commit", id}});
  }));

  sv.Post("/v2/missing", with([this](const httplib::Request& r, httplib::Response& res, const Key&) {
    J miss = J::array();
    J b = body_of(r);
    // The answer keeps the order and the duplicates of the request and passes over entries that
    // aren't strings.
    for (const auto& h : b["hashes"])
      if (h.is_string() && !contents_.count(h.get<std::string>())) miss.push_back(h);
    reply(res, 200, J{{"missing", miss}});
  }));

  // Doesn't use `with`, which would hold m_ throughout: uploads have to overlap while they wait
  // and unpack.
  sv.Put(R"(/v2/pieces/([0-9a-f]+)/(\d+)/(\d+))", [this](const httplib::Request& r, httplib::Response& res) {
    struct InFlight {
      StandIn* s;
      explicit InFlight(StandIn* x) : s(x) {
        // Raises the recorded peak without a lock. A failed exchange reloads seen, so the loop
        // ends once this count is stored or another thread has stored one at least as high. The
        // destructor lowers the count on every way out of the handler.
        int now = ++s->in_flight_;
        int seen = s->max_in_flight_.load();
        while (now > seen && !s->max_in_flight_.compare_exchange_weak(seen, now)) {
        }
      }
      ~InFlight() { --s->in_flight_; }
    } counted(this);
    int delay = 0;
    {
      std::lock_guard<std::mutex> g(m_);
      note_body(r);
      if (!key_of(r)) return reply(res, 401, J(nullptr));
      if (drop_puts_ > 0) {
        --drop_puts_;
        // Promise a body and send none: the client sees the connection cut.
        res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
      }
      delay = put_delay_ms_;
    }
    // Slept with m_ released, so delayed uploads pile up side by side and show in max_in_flight_.
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::string hash = r.matches[1];
    uint64_t index = std::stoull(r.matches[2]), count = std::stoull(r.matches[3]);
    if (r.get_header_value("Content-Type") != "application/gzip") return error(res, 415, "gzip only");
    // Unpacked outside the lock, so pieces arriving side by side are taken side by side.
    auto raw = inflate_gz(r.body);
    if (!raw) return error(res, 400, "not gzip");
    std::vector<std::pair<std::string, std::string>> done;  // (gz, raw) in index order
    {
      std::lock_guard<std::mutex> g(m_);
      // Keyed by index, so pieces may arrive in any order and one sent again replaces itself
      // instead of counting twice. With count 3, indexes 2, 0, 0, 1 complete the content at the
      // fourth upload.
      pending_[hash][index] = r.body;
      pending_raw_[hash][index] = std::move(*raw);
      if (pending_[hash].size() == count) {
        // The map runs in index order, which puts the parts back in sequence. Moving them out and
        // erasing the entries under the lock leaves one thread to finish the content.
        for (auto& [i, gz] : pending_[hash]) done.emplace_back(std::move(gz), std::move(pending_raw_[hash][i]));
        pending_.erase(hash);
        pending_raw_.erase(hash);
      }
    }
    if (!done.empty()) {
      std::string whole;
      std::vector<std::string> pieces;
      for (auto& [gz, part] : done) {
        whole += part;
        pieces.push_back(std::move(gz));
      }
      // Contents are kept only when they hash to the name in the path; otherwise the pieces are
      // dropped and /v2/missing goes on listing the hash. Joining and hashing run outside the
      // lock.
      if (sha(whole) == hash) {
        std::lock_guard<std::mutex> g(m_);
        contents_[hash] = std::move(whole);
        stored_pieces_[hash] = std::move(pieces);
      }
    }
    reply(res, 200, J{{"ok", true}});
  });

  sv.Get(R"(/v2/pieces/([0-9a-f]+)/(\d+))", with([this](const httplib::Request& r, httplib::Response& res, const Key&) {
    std::string hash = r.matches[1];
    uint64_t index = std::stoull(r.matches[2]);
    auto it = stored_pieces_.find(hash);
    // Indexes start at 0, so an index equal to the number of pieces is already past the end.
    if (it == stored_pieces_.end() || index >= it->second.size()) return error(res, 404, "No such piece.");
    res.status = 200;
    // x_pieces replaces the true count with any text, to show a client a wrong or unreadable
    // header.
    res.set_header("X-Pieces", x_pieces_ ? *x_pieces_ : std::to_string(it->second.size()));
    std::string body = it->second[index];
    // Flips the lowest bit of the first byte, so "A" becomes "@", and packs the piece again. The
    // gzip stream stays valid, so the change shows up in a comparison of hashes, not in unpacking.
    if (tamper_) {
      std::string t = *inflate_gz(body);
      if (t.empty()) t = "x";
      else t[0] = static_cast<char>(t[0] ^ 1);
      body = deflate_gz(t);
    }
    res.set_content(body, "application/gzip");
  }));

  sv.Post("/v2/commit", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    J b = body_of(r);
    Space& s = spaces_[k.space];
    std::string branch = b.value("branch", "main");
    // "onto" names the head the client built on; if the branch has moved since, the commit is
    // refused with 412. A new branch has no head to conflict with, and force skips the comparison.
    if (b.contains("onto") && api_ >= 3) {
      auto head = s.branches.count(branch) ? std::optional<std::string>(s.branches[branch]) : std::nullopt;
      bool force = b.value("force", false);
      if (!force && head && *head != b["onto"].get<std::string>()) return error(res, 412, "moved");
    }
    std::map<std::string, std::string> files;
    for (const auto& f : b["files"]) {
      std::string h = f.value("hash", "");
      // Checked for each file before make_commit, so a refused commit leaves the branch where it
      // was.
      if (!contents_.count(h)) return error(res, 400, "A piece is missing.");
      files[f.value("path", "")] = h;
    }
    std::string id = make_commit(s, branch, b.value("message", ""), k.name, files);
    if (omit_commit_) return reply(res, 200, J{{"ok", true}});
    reply(res, 200, J{{"commit", id}});
  }));

  sv.Get("/v2/tree", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    auto id = resolve(spaces_[k.space], r.get_param_value("ref"));
    // An unknown ref, such as a branch with no backup yet, is a 200 with a null commit, not a 404.
    if (!id) return reply(res, 200, J{{"commit", nullptr}, {"files", J::array()}});
    J files = J::array();
    for (const auto& [p, h] : commits_[*id].files) files.push_back(J{{"path", p}, {"hash", h}});
    reply(res, 200, J{{"commit", *id}, {"files", files}});
  }));

  sv.Get("/v2/log", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    Space& s = spaces_[k.space];
    auto id = resolve(s, r.get_param_value("ref"));
    size_t limit = r.has_param("limit") ? std::stoul(r.get_param_value("limit")) : 60;
    J list = J::array();
    // Follows parents from the ref, newest first, until the limit or a commit without a parent.
    // Other branches' commits appear only if they are ancestors.
    while (id && list.size() < limit) {
      const Commit& c = commits_[*id];
      J e{{"id", c.id}, {"author", c.author}, {"date", c.date}, {"message", c.message}};
      if (c.parent) e["parent"] = *c.parent;
      list.push_back(e);
      id = c.parent;
    }
    reply(res, 200, list);
  }));

  sv.Get("/v1/branches", with([this](const httplib::Request&, httplib::Response& res, const Key& k) {
    J list = J::array();
    for (const auto& [n, c] : spaces_[k.space].branches) list.push_back(J{{"name", n}, {"commit", c}});
    reply(res, 200, list);
  }));

  sv.Get(R"(/v1/changes/(.+))", with([this](const httplib::Request& r, httplib::Response& res, const Key&) {
    auto it = commits_.find(r.matches[1]);
    if (it == commits_.end()) return error(res, 404, "No such version.");
    reply(res, 200, J{{"author", it->second.author}, {"date", it->second.date}, {"message", it->second.message}});
  }));

  // Nothing means an unknown ref or path; an empty file gives an empty string. The caller holds
  // m_.
  auto file_at = [this](Space& s, const std::string& ref, const std::string& path) -> std::optional<std::string> {
    auto id = resolve(s, ref);
    if (!id) return std::nullopt;
    auto& files = commits_[*id].files;
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return contents_[it->second];
  };

  sv.Get("/v1/file", with([this, file_at](const httplib::Request& r, httplib::Response& res, const Key& k) {
    auto c = file_at(spaces_[k.space], r.get_param_value("ref"), r.get_param_value("path"));
    reply(res, 200, c ? J{{"content", *c}} : J{{"content", nullptr}});
  }));

  sv.Get("/v1/files", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    J list = J::array();
    auto id = resolve(spaces_[k.space], r.get_param_value("ref"));
    // Absent parameters read as empty strings, which match each path. The length test below keeps
    // the subtraction from wrapping when a path is shorter than ext.
    std::string prefix = r.get_param_value("prefix"), ext = r.get_param_value("ext");
    if (id)
      for (const auto& [p, h] : commits_[*id].files)
        if (p.rfind(prefix, 0) == 0 && p.size() >= ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
          list.push_back(J{{"path", p}, {"content", contents_[h]}});
    reply(res, 200, list);
  }));

  sv.Get("/v1/snapshot", with([this, file_at](const httplib::Request& r, httplib::Response& res, const Key& k) {
    Space& s = spaces_[k.space];
    std::string ref = r.get_param_value("ref");
    auto man = file_at(s, ref, "kelvra/kelvra.json");
    if (!man) return reply(res, 200, J{{"manifest", nullptr}});
    J files = J::object();
    // A manifest that doesn't parse is still sent as its raw text, with no files beside it.
    J m = J::parse(*man, nullptr, false);
    // Table files are keyed by the name the manifest gives, without the folder. One that the
    // version lacks is sent as empty text.
    if (m.is_object() && m.contains("tables"))
      for (const auto& t : m["tables"])
        if (t.contains("file"))
          files[t["file"].get<std::string>()] =
              file_at(s, ref, "kelvra/tables/" + t["file"].get<std::string>()).value_or("");
    reply(res, 200, J{{"manifest", *man}, {"files", files}});
  }));

  // Reviews: one list per space; a merge moves the base branch to the head's version.
  sv.Get("/v1/reviews", with([this](const httplib::Request&, httplib::Response& res, const Key& k) {
    J list = J::array();
    for (const auto& rv : spaces_[k.space].reviews)
      if (rv.value("state", "") == "open") list.push_back(rv);
    reply(res, 200, list);
  }));
  sv.Post("/v1/reviews", with([this](const httplib::Request& r, httplib::Response& res, const Key& k) {
    J b = body_of(r);
    // A review's number is its place in the list plus one. Closed and merged reviews stay in the
    // list, so numbers keep their meaning.
    auto& list = spaces_[k.space].reviews;
    // In the shape of a pull request, so one reader serves both kinds of place.
    J rv{{"number", list.size() + 1}, {"head", {{"ref", b.value("head", "")}}},
        {"base", {{"ref", b.value("base", "")}}}, {"title", b.value("title", "")}, {"body", b.value("body", "")},
        {"state", "open"}, {"user", {{"login", k.name}}}, {"created_at", utc_text(now_secs())}, {"events", J::array()}};
    list.push_back(rv);
    reply(res, 200, rv);
  }));
  // The review a path names in this space, or a 404 answered.
  auto review_in = [this](const httplib::Request& r, httplib::Response& res, const Key& k) -> J* {
    auto& list = spaces_[k.space].reviews;
    size_t n = std::strtoul(std::string(r.matches[1]).c_str(), nullptr, 10);
    // A number too large for the type is capped by strtoul and so ends as a 404 as well.
    if (n == 0 || n > list.size()) {
      error(res, 404, "There's no such review.");
      return nullptr;
    }
    // Points into the space's list, so it holds only under m_ and until a review is added.
    return &list[n - 1];
  };
  sv.Get(R"(/v1/reviews/(\d+))", with([review_in](const httplib::Request& r, httplib::Response& res, const Key& k) {
    if (J* rv = review_in(r, res, k)) reply(res, 200, *rv);
  }));
  sv.Post(R"(/v1/reviews/(\d+)/(approve|request-changes|close|merge))",
      with([this, review_in](const httplib::Request& r, httplib::Response& res, const Key& k) {
        J* rv = review_in(r, res, k);
        if (!rv) return;
        std::string what = r.matches[2];
        J event{{"actor", k.name}, {"kind", what == "approve"           ? "approved"
                                            : what == "request-changes" ? "changes_requested"
                                            : what == "close"           ? "closed"
                                                                        : "merged"}};
        J b = body_of(r);
        if (b.contains("reason")) event["reason"] = b["reason"];
        // A merge makes no commit: the base branch is pointed at the head's version, and created
        // if it isn't there. An unknown head returns 409 before anything changes, so the review
        // stays open without an event.
        if (what == "merge") {
          Space& s = spaces_[k.space];
          auto head = resolve(s, (*rv)["head"]["ref"].get<std::string>());
          if (!head) return error(res, 409, "The review's changes aren't on the server.");
          s.branches[(*rv)["base"]["ref"].get<std::string>()] = *head;
        }
        // Approving or asking for changes adds an event but leaves the state as it was.
        if (what == "close" || what == "merge") (*rv)["state"] = what == "close" ? "closed" : "merged";
        (*rv)["events"].push_back(std::move(event));
        reply(res, 200, J{{"ok", true}});
      }));
}

}  // namespace fake_relay
