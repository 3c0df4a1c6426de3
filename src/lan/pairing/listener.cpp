// The LAN listener on cpp-httplib: binding with a fallback port, a bounded pool of request threads, routing "/x" and pairing.
#include "lan/pairing/listener.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lan/pairing/me.hpp"
#include "lan/pairing/protocol.hpp"
#include "lan/transfer/hooks.hpp"
#include "util/utf8.hpp"

namespace lan_pair {

namespace {

using Listener = std::shared_ptr<httplib::Server>;

kelvra::Guarded<Listener>& LISTENER() {
  static auto* l = new kelvra::Guarded<Listener>();
  return *l;
}

std::mutex& host_m() {
  static auto* m = new std::mutex;
  return *m;
}
std::string& bind_host() {
  static auto* h = new std::string("0.0.0.0");
  return *h;
}

// At most kRequestThreads requests run at once and a few wait; the accept
// loop waits for room instead of queueing without end.
class BoundedPool : public httplib::TaskQueue {
 public:
  explicit BoundedPool(size_t n) {
    for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }
  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lk(m_);
    room_.wait(lk, [&] { return jobs_.size() < kWaiting || down_; });
    if (down_) return;
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }
  void shutdown() override {
    {
      std::lock_guard<std::mutex> g(m_);
      down_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  static constexpr size_t kWaiting = 32;
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lk(m_);
        ready_.wait(lk, [&] { return !jobs_.empty() || down_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      fn();
    }
  }
  std::mutex m_;
  std::condition_variable ready_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool down_ = false;
};

// Read and dropped before a too-long body is refused.
constexpr size_t kMaxDrained = 4 * kMaxBody;

std::string body_text(std::string body) {
  if (!kelvra::valid_utf8(body)) return "";
  return body;
}

// The target as sent: the path with its query.
std::string target_of(const httplib::Request& req) { return req.target.empty() ? req.path : req.target; }

void answer(const httplib::Request& req, httplib::Response& res, const std::string& body) {
  std::string target = target_of(req);
  if (req.method == "POST" && target == "/x") {
    auto [status, bytes] = lan_send::serve(body);
    res.status = status;
    res.set_content(bytes, "application/octet-stream");
    return;
  }
  auto [status, json] = lan_pair::answer(req.method, target, body);
  res.status = status;
  res.set_content(kelvra::dump(json), "application/json");
}

void route(httplib::Server& s) {
  // Only the first kBodyKept bytes are kept, though up to kMaxBody is read.
  auto with_reader = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // Bodies past the limit are refused: one declared far too long at once,
    // others once read to their end (kept bytes stay bounded either way), so
    // the sender can still read the answer.
    if (req.get_header_value<uint64_t>("Content-Length") > kMaxDrained) {
      res.status = 413;
      return;
    }
    std::string body;
    size_t total = 0;
    reader([&](const char* data, size_t n) {
      total += n;
      if (body.size() < kBodyKept) body.append(data, std::min(n, kBodyKept - body.size()));
      return total <= kMaxDrained;
    });
    if (total > kMaxBody) {
      res.status = 413;
      return;
    }
    answer(req, res, body_text(std::move(body)));
  };
  auto plain = [](const httplib::Request& req, httplib::Response& res) {
    answer(req, res, body_text(req.body.substr(0, kBodyKept)));
  };
  s.Post(".*", with_reader);
  s.Put(".*", with_reader);
  s.Patch(".*", with_reader);
  s.Delete(".*", with_reader);
  s.Get(".*", plain);
  s.Options(".*", plain);
}

std::shared_ptr<httplib::Server> make_server() {
  auto s = std::make_shared<httplib::Server>();
  s->new_task_queue = [] { return new BoundedPool(kRequestThreads); };
  s->set_read_timeout(kTimeoutSeconds, 0);
  s->set_write_timeout(kTimeoutSeconds, 0);
  s->set_keep_alive_timeout(kTimeoutSeconds);
  // The handler counts and refuses; the library only stops the far too long.
  s->set_payload_max_length(kMaxDrained + 1);
  // Plain SO_REUSEADDR: another program (or a second copy of Kelvra) on the
  // port makes this bind fail rather than share its connections.
  s->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  route(*s);
  return s;
}

}  // namespace

void set_bind_host_for_testing(std::string host) {
  std::lock_guard<std::mutex> g(host_m());
  bind_host() = host.empty() ? "0.0.0.0" : std::move(host);
}

std::variant<uint16_t, std::string> serve(uint16_t port, const std::string& device_id, const std::string& name,
    const std::string& fingerprint, const std::filesystem::path& folder) {
  stop();
  try {
    *ME().lock() = Me{device_id, name, fingerprint, folder};
  } catch (const kelvra::UserError& e) {
    return std::string(e.what());
  }
  std::string host;
  {
    std::lock_guard<std::mutex> g(host_m());
    host = bind_host();
  }
  auto s = make_server();
  int bound = -1;
  if (s->bind_to_port(host, port)) {
    bound = port;
  } else {
    s = make_server();
    errno = 0;
    int any = s->bind_to_any_port(host);
    if (any < 0) {
      std::string why = errno ? std::strerror(errno) : "no address to listen on";
      return "Pairing can't listen on this computer (" + why + "). Finding devices still works.";
    }
    bound = any;
  }
  try {
    *LISTENER().lock() = s;
  } catch (const kelvra::UserError& e) {
    return std::string(e.what());
  }
  std::thread([s]() mutable {
    s->listen_after_bind();
    s.reset();
  }).detach();
  // A stop before the accept loop has begun would not reach it.
  for (int i = 0; i < 5000 && !s->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<uint16_t>(bound);
}

void stop() {
  try {
    auto slot = LISTENER().lock();
    if (*slot) {
      (*slot)->stop();
      slot->reset();
    }
  } catch (const kelvra::UserError&) {
  }
  forget_pending();
}

}  // namespace lan_pair
