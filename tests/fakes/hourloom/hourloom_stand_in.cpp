// The Hourloom stand-in's one route: log, wait when slow, faults, whoami, canned answers.
#include "fakes/hourloom/hourloom_stand_in.hpp"

#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fake_hourloom {

using J = nlohmann::ordered_json;

namespace {

void reply(httplib::Response& res, int status, const J& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  reply(res, status, J{{"error", {{"code", code}, {"message", message}}}});
}

// Searching backwards from position 0 tests the start of the string and nothing further in.
bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

std::optional<std::string> Logged::authorization() const {
  // HTTP header names ignore case, hence strcasecmp. The first match wins, and a header sent empty
  // still differs from none.
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), "Authorization") == 0) return v;
  return std::nullopt;
}

StandIn::StandIn(bool https) : https_(https) {
  if (https) {
    cert_ = std::make_unique<testing_support::TlsCert>(testing_support::make_self_signed());
    server_ = std::make_unique<httplib::SSLServer>(cert_->cert.get(), cert_->key.get());
    char tmpl[] = "/tmp/kelvra-hourloom-ca-XXXXXX";
    // mkstemp fills in the X's and creates the file. The descriptor isn't needed after that, since
    // the certificate is written by path.
    int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("hourloom stand-in: no CA file");
    close(fd);
    ca_file_ = tmpl;
    std::ofstream(ca_file_) << cert_->cert_pem;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // Eight workers let other requests be answered while some sit in wait_slow() or a long body.
  server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
  server_->set_tcp_nodelay(true);
  auto h = [this](const httplib::Request& r, httplib::Response& res) { handle(r, res); };
  // GET, POST and PUT share one handler. A DELETE or PATCH has no route, so it doesn't reach the
  // log.
  server_->Get(".*", h);
  server_->Post(".*", h);
  server_->Put(".*", h);
  // Binding happens before the thread starts, so port_ is known and base() is usable as soon as
  // the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("hourloom stand-in: no free port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about two seconds (1000 times 2 ms) for the loop to run, then goes on either way.
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StandIn::~StandIn() {
  stop();
  if (!ca_file_.empty()) ::unlink(ca_file_.c_str());
}

// The flag is set and announced before the server stops, so handlers asleep in wait_slow() wake up
// instead of holding up the join for the whole delay. The joinable() check lets the destructor
// call this again after a test has.
void StandIn::stop() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string StandIn::host_port() const {
  return std::string(https_ ? "localhost:" : "127.0.0.1:") + std::to_string(port_);
}
std::string StandIn::base() const { return std::string(https_ ? "https://" : "http://") + host_port(); }

// Keys follow from the order of calls: the first for "acme" is hlk_acme_1x7919, the second
// hlk_acme_2x5831 (15838 % 10007). The running number keeps them distinct.
std::string StandIn::add_key(
    const std::string& org_id, const std::string& org_name, const std::string& label, J mileage_rate) {
  std::lock_guard<std::mutex> g(m_);
  int n = ++seq_;
  std::string key = "hlk_" + org_id + "_" + std::to_string(n) + "x" + std::to_string(n * 7919 % 10007);
  keys_[key] = Org{
      org_id, org_name, label, "2026-01-0" + std::to_string(n % 9 + 1) + "T09:00:00Z", std::move(mileage_rate), false};
  return key;
}

void StandIn::revoke(const std::string& key) {
  std::lock_guard<std::mutex> g(m_);
  // at() throws for a key that add_key() didn't hand out.
  keys_.at(key).revoked = true;
}

void StandIn::answer(const std::string& method, const std::string& target, Canned c) {
  std::lock_guard<std::mutex> g(m_);
  canned_[{method, target}] = std::move(c);
}

void StandIn::pdf(const std::string& target, std::string bytes) {
  // answer() takes m_ itself, and the mutex isn't recursive, so it must not be held here.
  answer("GET", target, Canned{200, {}, std::move(bytes), "application/pdf"});
}

void StandIn::slow_ms(int ms) {
  std::lock_guard<std::mutex> g(m_);
  slow_ms_ = ms;
}

void StandIn::cut_off(const std::string& target, size_t promised, size_t sent) {
  std::lock_guard<std::mutex> g(m_);
  cuts_[target] = Cut{promised, sent};
}

void StandIn::huge(const std::string& target, size_t bytes, std::string head, std::string content_type) {
  std::lock_guard<std::mutex> g(m_);
  huge_[target] = Huge{bytes, std::move(head), std::move(content_type)};
}

// Organisation's methods take no lock, so these pass-throughs hold m_, as handle() does while
// serving.
void StandIn::employee(J e) {
  std::lock_guard<std::mutex> g(m_);
  org_.employee(std::move(e));
}

J StandIn::shift(J s) {
  std::lock_guard<std::mutex> g(m_);
  return org_.shift(std::move(s));
}

J StandIn::record(const std::string& kind, J r) {
  std::lock_guard<std::mutex> g(m_);
  return org_.record(kind, std::move(r));
}

std::vector<J> StandIn::approvals() {
  std::lock_guard<std::mutex> g(m_);
  return org_.approvals();
}

std::vector<J> StandIn::puts() {
  std::lock_guard<std::mutex> g(m_);
  return org_.puts();
}

std::vector<Logged> StandIn::requests() {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}

void StandIn::clear_log() {
  std::lock_guard<std::mutex> g(m_);
  log_.clear();
}

bool StandIn::wait_slow() {
  std::unique_lock<std::mutex> g(m_);
  if (slow_ms_ <= 0) return true;
  return !stopping_cv_.wait_for(g, std::chrono::milliseconds(slow_ms_), [this] { return stopping_; });
}

void StandIn::handle(const httplib::Request& r, httplib::Response& res) {
  {
    // Logging comes first, so refused and cut-off requests show up too. The block ends before
    // wait_slow(), which locks m_ again.
    std::lock_guard<std::mutex> g(m_);
    Logged l{r.method, r.target, {}, r.body.size(), r.body};
    for (const auto& [k, v] : r.headers) l.headers.emplace_back(k, v);
    log_.push_back(std::move(l));
  }
  if (!wait_slow()) return;
  std::lock_guard<std::mutex> g(m_);
  // Cut-off and huge targets are looked up before the key check, so they need no key and apply to
  // whichever method was routed here.
  if (auto c = cuts_.find(r.target); c != cuts_.end()) {
    // The provider runs after handle() has returned and let go of m_, so it holds copies, not
    // references into the maps. With 1000 promised and 100 sent, the first call writes 100 bytes
    // starting "%PDF"; the next, at offset 100, returns false with 900 still owed.
    size_t sent = c->second.sent;
    res.set_content_provider(
        c->second.promised, "application/pdf", [sent](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset >= sent) return false;  // closes the connection mid-answer
          std::string part(sent - offset, 'P');
          if (offset == 0 && part.size() >= 4) part.replace(0, 4, "%PDF");
          sink.write(part.data(), part.size());
          return true;
        });
    return;
  }
  if (auto h = huge_.find(r.target); h != huge_.end()) {
    Huge hg = h->second;
    res.set_content_provider(hg.bytes, hg.content_type, [hg](size_t offset, size_t length, httplib::DataSink& sink) {
      static const std::string filler(65536, ' ');
      // At most 64 KiB goes out per call, so a huge answer isn't built in memory. A 10-byte head
      // is written first, then spaces from offset 10; JSON allows trailing spaces, so a head that
      // is a whole value still parses.
      size_t n = std::min(length, filler.size());
      if (offset < hg.head.size()) {
        n = std::min(n, hg.head.size() - offset);
        sink.write(hg.head.data() + offset, n);
      } else {
        sink.write(filler.data(), n);
      }
      return true;
    });
    return;
  }
  if (starts(r.path, "/test/")) {
    auto a = org_.test_api(r.method, r.path, r.body);
    if (!a) return refuse(res, 404, "not_found", "The test API has nothing at that address.");
    return reply(res, a->status, a->body);
  }
  // PDF links skip the key check, and further down they get canned answers but not the
  // organisation's.
  const bool link =
      starts(r.path, "/api/proof/") || starts(r.path, "/api/contracts/") || starts(r.path, "/api/quotes/");
  if (!link) {
    std::string auth = r.get_header_value("Authorization");
    // "Bearer " is seven characters, and the rest is the key. A missing header or another scheme
    // ends up at the same 401 as an unknown key.
    auto k = starts(auth, "Bearer ") ? keys_.find(auth.substr(7)) : keys_.end();
    if (k == keys_.end()) return refuse(res, 401, "bad_key", "That key isn't one of Hourloom's.");
    if (k->second.revoked) return refuse(res, 403, "revoked_key", "That key was revoked.");
    // Answered from the key itself before canned_ is searched, so a canned whoami has no effect.
    if (r.method == "GET" && r.path == "/v1/whoami")
      return reply(res, 200,
          J{{"org", {{"id", k->second.id}, {"name", k->second.name}}},
              {"key", {{"label", k->second.label}, {"created", k->second.created}}},
              {"mileage_rate", k->second.mileage_rate}});
  }
  // A canned answer wins over the organisation. It is matched on the whole target, query included,
  // while serve() gets path and parameters apart.
  auto c = canned_.find({r.method, r.target});
  if (c == canned_.end() && !link) {
    std::multimap<std::string, std::string> q(r.params.begin(), r.params.end());
    if (auto a = org_.serve(r.method, r.path, q, r.body)) return reply(res, a->status, a->body);
  }
  if (c == canned_.end()) return refuse(res, 404, "not_found", "Hourloom has nothing at that address.");
  res.status = c->second.status;
  for (const auto& [k, v] : c->second.headers) res.set_header(k.c_str(), v);
  res.set_content(c->second.body, c->second.content_type.c_str());
}

}  // namespace fake_hourloom
