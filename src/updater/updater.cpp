// The feed check (no key: no request; only newer versions), and the install: stream to a new file while
// hashing, size and signature checks, then chmod, sync and rename over the program.
#include "updater/updater.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/http/client.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "util/error.hpp"

namespace updater {

using kelvra::Json;
using kelvra::UserError;

namespace {

const char* kBadSignature = "The update's signature doesn't match — nothing was installed.";
const char* kShort = "The update's download was cut short — nothing was installed.";
const char* kLong = "The update's download is larger than announced — nothing was installed.";

bool https(const std::string& url) {
  return url.rfind("https://", 0) == 0 && url.size() > 8 && url.find_first_of(" \t\r\n") == std::string::npos;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

http::Options options(const Settings& s, long timeout_ms) {
  http::Options o;
  o.timeout_ms = timeout_ms;
  o.connect_timeout_ms = 15000;
  o.extra_ca_pem = s.extra_ca_pem;
  o.max_body = 1u << 20;  // the manifest
  return o;
}

// The new file beside the program; removed unless it was installed.
struct Staged {
  std::filesystem::path path;
  int fd = -1;
  bool kept = false;
  ~Staged() {
    if (fd >= 0) ::close(fd);
    if (!kept && !path.empty()) ::unlink(path.c_str());
  }
};

[[noreturn]] void io_failure(const char* what) {
  throw UserError(
      std::string("Couldn't install the update (") + what + ": " + std::strerror(errno) + ") — nothing was installed.");
}

// A thread that follows the new file as it is written: told how far every `step` bytes, it works
// through each newly written range in order.
class Follower {
 public:
  Follower(off_t step, std::function<bool(off_t from, off_t to)> work) : step_(step), work_(std::move(work)) {
    worker_ = std::thread([this] { run(); });
  }
  ~Follower() { stop(false); }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  void wrote(size_t n) {
    pending_ += static_cast<off_t>(n);
    if (pending_ < step_) return;
    {
      std::lock_guard<std::mutex> g(m_);
      written_ += pending_;
    }
    pending_ = 0;
    ready_.notify_one();
  }
  // Returns once the thread has ended; with `rest`, after it has worked through every byte written.
  void stop(bool rest) {
    {
      std::lock_guard<std::mutex> g(m_);
      if (rest) written_ += pending_;
      pending_ = 0;
      rest_ = rest;
      done_ = true;
    }
    ready_.notify_one();
    if (worker_.joinable()) worker_.join();
  }

 private:
  void run() {
    off_t at = 0;
    for (;;) {
      off_t upto;
      bool last;
      {
        std::unique_lock<std::mutex> g(m_);
        ready_.wait(g, [&] { return done_ || written_ > at; });
        if (done_ && !rest_) return;
        upto = written_;
        last = done_;
      }
      if (upto > at && !work_(at, upto)) return;
      at = upto;
      if (last) return;
    }
  }

  off_t step_;
  std::function<bool(off_t, off_t)> work_;
  off_t pending_ = 0, written_ = 0;
  std::mutex m_;
  std::condition_variable ready_;
  bool done_ = false, rest_ = false;
  std::thread worker_;
};

// Syncs what was written every 4 MiB, on a thread of its own, so the final sync has little left: a sync's
// cost grows with what it must flush, and merely starting writeback still leaves the disk's flush to the end.
class Writeback {
 public:
  explicit Writeback(int fd) : fd_(fd) {}
  void wrote(size_t n) { follower_.wrote(n); }
  void close() { follower_.stop(false); }  // what is left is the final sync's

 private:
  int fd_;
  Follower follower_{4 << 20, [this](off_t, off_t) {
                       ::fdatasync(fd_);  // a failure shows again in the final fsync
                       return true;
                     }};
};

// The receiver only copies each chunk into a few reused blocks; one thread writes the blocks to the new file
// and another hashes them, so neither writing nor the hash (each about as long as the download) holds up the
// transfer. A block is refilled once both are done with it. The counters are atomics and a side is woken only
// when it sleeps, taken a few blocks at a time: waking threads block by block cost more than the copies.
class Spool {
 public:
  explicit Spool(int fd) : fd_(fd), writeback_(fd) {
    // Mapped whole and filled in up front: faulting 4 MiB in page by page costs about 10 ms here.
    void* m =
        ::mmap(nullptr, kBlock * kBlocks, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (m == MAP_FAILED) throw UserError("Couldn't install the update: out of memory — nothing was installed.");
    ring_ = static_cast<char*>(m);
    try {
      writer_.thread = std::thread([this] { run(writer_, &Spool::write_block); });
      hasher_.thread = std::thread([this] { run(hasher_, &Spool::hash_block); });
    } catch (...) {  // no thread left running when the constructor fails
      stop(false);
      ::munmap(ring_, kBlock * kBlocks);
      throw;
    }
  }
  ~Spool() {
    stop(false);
    ::munmap(ring_, kBlock * kBlocks);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // False once writing has failed: the transfer should stop.
  bool add(std::string_view data) {
    while (!data.empty()) {
      if (fill_ == 0 && !wait_for_free()) return false;
      size_t n = std::min(data.size(), kBlock - fill_);
      std::memcpy(block(filled_.load(std::memory_order_relaxed)) + fill_, data.data(), n);
      fill_ += n;
      data.remove_prefix(n);
      if (fill_ == kBlock) publish();
    }
    return !failed_.load(std::memory_order_relaxed);
  }
  // Waits until every byte added was written and hashed; the digest, or nullopt with error() set.
  std::optional<std::array<uint8_t, 64>> finish() {
    if (fill_ > 0) publish();
    stop(true);
    writeback_.close();
    if (error_) return std::nullopt;
    return hash_.finish();
  }
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 256 << 10, kBlocks = 16;
  static constexpr uint64_t kBatch = 4;  // blocks ready before a sleeping side is woken

  // One side taking the blocks in order. `want`: while it sleeps, the count of filled blocks it waits for.
  struct Taker {
    std::atomic<uint64_t> done{0}, want{0};
    std::condition_variable wake;
    std::thread thread;
  };

  char* block(uint64_t i) const { return ring_ + (i % kBlocks) * kBlock; }
  uint64_t in_use() const { return filled_.load() - std::min(writer_.done.load(), hasher_.done.load()); }

  bool wait_for_free() {
    if (in_use() >= kBlocks) {
      std::unique_lock<std::mutex> g(m_);
      receiver_waits_.store(true);
      freed_.wait(g, [&] { return failed_.load() || in_use() < kBlocks; });
      receiver_waits_.store(false);
    }
    return !failed_.load();
  }
  // The size is set before the count that hands the block over; the count before the look at `want`, which a
  // side sets before its last look at the count, so one of the two always sees the other.
  void publish() {
    uint64_t f = filled_.load(std::memory_order_relaxed);
    sizes_[f % kBlocks] = fill_;
    filled_.store(f + 1);
    fill_ = 0;
    for (Taker* t : {&writer_, &hasher_}) {
      uint64_t w = t->want.load();
      if (w != 0 && f + 1 >= w) {
        std::lock_guard<std::mutex> g(m_);
        t->wake.notify_one();
      }
    }
  }
  // Under m_: every side looks at the flags again.
  void wake_all() {
    writer_.wake.notify_one();
    hasher_.wake.notify_one();
    freed_.notify_one();
  }
  void stop(bool rest) {
    {
      std::lock_guard<std::mutex> g(m_);
      done_.store(true);
      if (!rest) failed_.store(true);
      wake_all();
    }
    for (Taker* t : {&writer_, &hasher_})
      if (t->thread.joinable()) t->thread.join();
  }
  // Works through the blocks in order until all are done or writing failed.
  void run(Taker& t, bool (Spool::*work)(std::string_view)) {
    for (uint64_t i = 0;;) {
      uint64_t f = filled_.load();
      if (f <= i) {
        std::unique_lock<std::mutex> g(m_);
        t.want.store(i + kBatch);
        t.wake.wait(g, [&] { return failed_.load() || done_.load() || filled_.load() >= i + kBatch; });
        t.want.store(0);
        f = filled_.load();
      }
      if (failed_.load() || f <= i) return;  // stopped, or finished with every block
      // The ready blocks that lie end to end in the ring, up to a batch, in one call: only the last can be short.
      uint64_t n = std::min({f - i, kBatch, kBlocks - i % kBlocks});
      size_t bytes = (n - 1) * kBlock + sizes_[(i + n - 1) % kBlocks];
      bool ok = (this->*work)(std::string_view(block(i), bytes));
      if (!ok) {
        std::lock_guard<std::mutex> g(m_);
        failed_.store(true);
        wake_all();
        return;
      }
      i += n;
      t.done.store(i);
      if (receiver_waits_.load()) {
        std::lock_guard<std::mutex> g(m_);
        freed_.notify_one();
      }
    }
  }
  bool write_block(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        return false;
      }
      data.remove_prefix(static_cast<size_t>(n));
      writeback_.wrote(static_cast<size_t>(n));
    }
    return true;
  }
  bool hash_block(std::string_view data) {
    hash_.update(data);
    return true;
  }

  int fd_;
  char* ring_ = nullptr;
  std::array<size_t, kBlocks> sizes_{};
  size_t fill_ = 0;  // the receiver's: bytes in the block being filled
  std::atomic<uint64_t> filled_{0};
  std::atomic<bool> done_{false}, failed_{false}, receiver_waits_{false};
  int error_ = 0;  // the writer's, read after it has ended
  std::mutex m_;
  std::condition_variable freed_;
  Blake2b512 hash_;
  Writeback writeback_;
  Taker writer_, hasher_;  // last: joined first
};

std::string hex_suffix() {
  unsigned char b[8];
  if (RAND_bytes(b, sizeof b) != 1)
    throw UserError("Couldn't install the update: no random source — nothing was installed.");
  static const char* h = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += h[c >> 4];
    out += h[c & 15];
  }
  return out;
}

}  // namespace

Settings settings_for(std::vector<std::string> endpoints, std::string pubkey, std::string current_version,
    std::filesystem::path program, bool automation) {
  Settings s;
  s.endpoints = std::move(endpoints);
  s.pubkey = std::move(pubkey);
  s.current_version = std::move(current_version);
  s.program = std::move(program);
  if (automation) {
    if (std::string f = env("KELVRA_UPDATE_FEED"); !f.empty()) s.endpoints = {f};
    if (std::getenv("KELVRA_UPDATE_PUBKEY")) s.pubkey = env("KELVRA_UPDATE_PUBKEY");
    if (std::string ca = env("KELVRA_UPDATE_CA"); !ca.empty()) s.extra_ca_pem = read_text(ca);
  }
  return s;
}

std::filesystem::path running_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::optional<Offer> check(const Settings& s) {
  if (s.pubkey.empty()) throw UserError("updates aren't set up in this build.");
  try {
    parse_public_key(s.pubkey);
  } catch (const std::invalid_argument&) {
    throw UserError("this build's update key isn't a minisign public key.");
  }
  if (s.endpoints.empty() || !https(s.endpoints.front()))
    throw UserError("the update feed must be an https:// address.");
  http::Client client(options(s, s.feed_timeout_ms));
  http::Response r;
  try {
    r = client.send(http::Request::get(s.endpoints.front()));
  } catch (const http::Error& e) {
    throw UserError(e.what());
  }
  if (r.status != 200) throw UserError("the update feed answered " + std::to_string(r.status) + ".");
  auto j = r.json();
  const char* bad = "the update feed's answer isn't a release manifest.";
  if (!j || !j->is_object()) throw UserError(bad);
  auto text = [&](const char* k, bool required) -> std::string {
    auto it = j->find(k);
    if (it == j->end() || it->is_null()) {
      if (required) throw UserError(bad);
      return "";
    }
    if (!it->is_string()) throw UserError(bad);
    return it->get<std::string>();
  };
  Offer o;
  o.version = text("version", true);
  o.notes = text("notes", false);
  o.url = text("url", true);
  o.signature = text("signature", true);
  o.current_version = s.current_version;
  auto size = j->find("size");
  if (size == j->end() || !size->is_number_unsigned()) throw UserError(bad);
  o.size = size->get<uint64_t>();
  if (o.size == 0 || o.size > kMaxPackage) throw UserError("the update feed offers a package of an impossible size.");
  auto order = compare_versions(o.version, s.current_version);
  if (!order) throw UserError("the update feed names a version that isn't a version: " + o.version + ".");
  if (*order <= 0) return std::nullopt;  // never a downgrade, nor the same again
  if (!https(o.url)) throw UserError("the update's address isn't an https:// address.");
  return o;
}

std::filesystem::path install(const Settings& s, const Offer& o, const Progress& p) {
  if (s.pubkey.empty()) throw UserError("updates aren't set up in this build.");
  if (!https(o.url)) throw UserError("the update's address isn't an https:// address — nothing was downloaded.");
  if (s.program.empty()) throw UserError("Couldn't find the program's own file — nothing was installed.");
  PublicKey key;
  Signature sig;
  try {
    key = parse_public_key(s.pubkey);
    sig = parse_signature(o.signature);
  } catch (const std::invalid_argument&) {
    throw UserError(kBadSignature);
  }
  // Before a byte is fetched: the right key, a signed comment, and the comment
  // naming this version so an older signed package can't pose as newer.
  if (!comment_verifies(key, sig) || sig.trusted_comment != "kelvra " + o.version) throw UserError(kBadSignature);

  Staged st;
  auto dir = s.program.parent_path();
  st.path = dir / ("." + s.program.filename().string() + ".update-" + hex_suffix());
  st.fd = ::open(st.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (st.fd < 0) {
    st.path.clear();
    io_failure("creating the new file");
  }

  // Declared after the file: joined before it is closed or removed.
  Spool spool(st.fd);
  uint64_t got = 0;
  bool announced = false, too_long = false, length_mismatch = false, write_failed = false;
  http::Request req = http::Request::get(o.url);
  req.with_header("Accept-Encoding", "identity");  // the signed bytes, as they are
  req.on_data = [&](std::string_view chunk, const http::Response& head) {
    if (head.status != 200) return true;  // an error page: judged by its status below
    if (!announced) {
      announced = true;
      uint64_t len = 0;
      if (auto cl = head.header("Content-Length")) {
        len = std::strtoull(cl->c_str(), nullptr, 10);
        if (len != o.size) {
          length_mismatch = true;
          too_long = len > o.size;
          return false;
        }
      }
      if (p.started) p.started(len);
    }
    if (p.cancelled && p.cancelled()) return false;
    if (got + chunk.size() > o.size) {
      too_long = true;
      return false;
    }
    if (!spool.add(chunk)) {
      write_failed = true;
      return false;
    }
    got += chunk.size();
    if (p.chunk) p.chunk(chunk.size());
    return true;
  };
  http::Options opts = options(s, s.download_timeout_ms);
  http::Client client(opts);
  long status = 0;
  try {
    status = client.send(req).status;
  } catch (const http::Error& e) {
    if (write_failed) {
      spool.finish();
      errno = spool.error();
      io_failure("writing");
    }
    if (too_long) throw UserError(kLong);
    if (length_mismatch) throw UserError(kShort);
    if (p.cancelled && p.cancelled()) throw UserError("The update was stopped — nothing was installed.");
    if (got < o.size && got > 0) throw UserError(kShort);
    throw UserError(std::string("Couldn't download the update: ") + e.what() + " — nothing was installed.");
  }
  if (status != 200)
    throw UserError("The update's address answered " + std::to_string(status) + " — nothing was installed.");
  if (got != o.size) throw UserError(kShort);
  auto digest = spool.finish();
  if (!digest) {
    errno = spool.error();
    io_failure("writing");
  }
  if (!digest_verifies(key, sig, *digest)) throw UserError(kBadSignature);

  if (::fchmod(st.fd, 0755) != 0) io_failure("making it runnable");
  if (::fsync(st.fd) != 0) io_failure("syncing");
  if (::close(st.fd) != 0) {
    st.fd = -1;
    io_failure("closing");
  }
  st.fd = -1;
  if (::rename(st.path.c_str(), s.program.c_str()) != 0) io_failure("replacing the program");
  st.kept = true;
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  if (p.finished) p.finished();
  return s.program;
}

uint64_t Offers::add(Offer o) {
  std::lock_guard<std::mutex> g(m_);
  uint64_t rid = next_++;
  offers_.emplace(rid, std::move(o));
  return rid;
}

std::optional<Offer> Offers::get(uint64_t rid) const {
  std::lock_guard<std::mutex> g(m_);
  auto it = offers_.find(rid);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

bool Offers::close(uint64_t rid) {
  std::lock_guard<std::mutex> g(m_);
  return offers_.erase(rid) > 0;
}

Json offer_json(uint64_t rid, const Offer& o) {
  return Json{{"rid", rid}, {"version", o.version}, {"currentVersion", o.current_version}, {"body", o.notes}};
}

}  // namespace updater
