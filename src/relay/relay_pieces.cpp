// Moving files to and from a relay server: whole-file pushes, fingerprinted gzip pieces in lanes, commits.
#include "relay/relay_client.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Wait before the second attempt at a piece; g_wait2 below is the wait before the third. put_piece
// and get_piece share both, and they run inside lanes, so a test sets them before it starts a
// transfer.
std::chrono::milliseconds g_wait1{500};
std::chrono::milliseconds g_wait2{1000};

constexpr const char* kNotConfirmed = "Your sync server didn't confirm the back-up. Check the address.";

}  // namespace

namespace relay {

// Packs in a single deflate call, which needs an output buffer that can hold the whole result:
// deflateBound gives the worst case for this input, and 32 bytes are added on top. Window bits of
// 15 + 16 ask zlib for the gzip wrapper instead of its own. Empty input still gives a valid
// member.
std::string gzip(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw UserError("could not compress");
  std::string out;
  out.resize(deflateBound(&z, bytes.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw UserError("could not compress");
  return out;
}

// Inflates into a buffer that doubles as needed but never grows past limit + 1 bytes, so a small
// input that expands enormously costs no more memory than that. The extra byte tells a result of
// exactly `limit` bytes, which is accepted, from a longer one. With a limit of 8388608 the buffer
// stops at 8388609, and filling it means too big.
std::optional<std::string> gunzip(std::string_view data, size_t limit, bool& too_big) {
  too_big = false;
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  std::string out;
  out.resize(std::min<size_t>(limit + 1, std::max<size_t>(data.size() * 4, 1 << 16)));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  for (;;) {
    // total_out is both the count so far and the next write position. The pointers are set again
    // on each round because resize may move the buffer.
    if (z.total_out >= out.size()) {
      if (out.size() >= limit + 1) break;
      out.resize(std::min<size_t>(limit + 1, out.size() * 2));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended early
  }
  size_t got = z.total_out;
  inflateEnd(&z);
  // Tested before the return code, because a stream that passes the limit usually leaves the loop
  // without reaching Z_STREAM_END and would otherwise be reported as invalid gzip.
  if (got > limit) {
    too_big = true;
    return std::nullopt;
  }
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(got);
  return out;
}

}  // namespace relay

void Relay::set_retry_waits_for_testing(std::chrono::milliseconds first, std::chrono::milliseconds second) {
  g_wait1 = first;
  g_wait2 = second;
}

// Takes the version's id out of a push or commit reply. Both push paths end here, so a reply that
// isn't an object, or whose commit isn't a string, makes the push fail.
std::string Relay::commit_of(const Json& reply) const {
  // A success that names no version is not a back-up anyone can find again.
  if (reply.is_object() && reply.contains("commit") && reply["commit"].is_string())
    return reply["commit"].get<std::string>();
  throw UserError(kNotConfirmed);
}

// Sends every file's text inside one JSON request, with no fingerprints and no pieces, so the
// whole push is held in memory as a single body.
std::string Relay::push_whole(
    const std::vector<sync::RepoFile>& files, const std::string& message, const std::string& branch) {
  Json list = Json::array();
  for (const auto& f : files) list.push_back(Json{{"path", f.path}, {"content", f.content}});
  return commit_of(post("/v1/push", Json{{"branch", branch}, {"message", message}, {"files", std::move(list)}}));
}

namespace {
// One upload for a lane. `data` is a view into the caller's file content, not a copy, so the files
// must outlive the queue; in_lanes joins its threads before push_pieces_to returns, which keeps
// that true.
struct Piece {
  std::string hash;
  uint64_t index;
  uint64_t count;
  std::string_view data;
};
}  // namespace

// Runs in three steps whose order matters: ask which fingerprints the server lacks, upload those
// files' pieces, then commit a list of paths and hashes. in_lanes throws if a piece fails, so no
// commit is sent that names content which didn't arrive.
std::string Relay::push_pieces_to(const std::vector<sync::RepoFile>& files, const std::string& message,
    const std::string& branch, const std::optional<std::string>& onto, bool force,
    const std::vector<std::pair<std::string, std::string>>& keep) {
  const uint64_t P = capabilities().piece;
  std::vector<std::string> hashes;
  hashes.reserve(files.size());
  for (const auto& f : files) hashes.push_back(relay::sha256_hex(f.content));
  // A sorted copy without repeats goes into the question; `hashes` itself stays in file order
  // because the queue and the commit list look it up by file index.
  std::vector<std::string> sorted = hashes;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  Json reply = post("/v2/missing", Json{{"hashes", sorted}});
  std::set<std::string> missing;
  if (reply.is_object() && reply.contains("missing") && reply["missing"].is_array())
    for (const auto& h : reply["missing"])
      if (h.is_string()) missing.insert(h.get<std::string>());

  std::vector<Piece> queue;
  std::set<std::string> queued;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& h = hashes[i];
    // Files with equal content share a hash, and the second one fails the insert, so their pieces
    // are sent once while both paths still appear in the commit.
    if (!missing.count(h) || !queued.insert(h).second) continue;
    std::string_view c = files[i].content;
    uint64_t L = c.size();
    // Rounds up, with at least one piece so that an empty file is sent too. For 20000000 bytes and
    // P = 8388608, L / P is 2 with a remainder, so count is 3 and the last piece holds 3222784
    // bytes.
    uint64_t count = std::max<uint64_t>(L / P + (L % P ? 1 : 0), 1);
    for (uint64_t k = 0; k < count; ++k) {
      uint64_t from = k * P;
      queue.push_back({h, k, count, c.substr(from, std::min<uint64_t>(L, from + P) - from)});
    }
  }
  if (!queue.empty())
    relay::in_lanes(queue, [this](const Piece& p) {
      put_piece(p.hash, p.index, p.count, p.data);
      return true;
    });

  Json list = Json::array();
  for (size_t i = 0; i < files.size(); ++i) list.push_back(Json{{"path", files[i].path}, {"hash", hashes[i]}});
  for (const auto& [path, hash] : keep) list.push_back(Json{{"path", path}, {"hash", hash}});
  Json body{{"branch", branch}, {"message", message}, {"files", std::move(list)}};
  // `force` is sent only along with `onto`; without `onto` its value has no effect.
  if (onto) {
    body["onto"] = *onto;
    body["force"] = force;
  }
  auto r = http::Request::post_json("/v2/commit", body);
  r.with_bearer(config_.token);
  auto resp = send(std::move(r), 64u << 20);
  // Caught before finish, which would turn the status into an ordinary sentence; callers get this
  // fixed word instead.
  if (resp.status == 412) throw UserError("MOVED");
  return commit_of(finish(resp));
}

// Compresses once and reuses the bytes for up to three attempts, while the request is rebuilt each
// time because send consumes it. finish stands outside the try, so a refusal from the server ends
// the upload at once.
void Relay::put_piece(const std::string& hash, uint64_t index, uint64_t count, std::string_view data) {
  std::string packed = relay::gzip(data);
  std::string path = "/v2/pieces/" + hash + "/" + std::to_string(index) + "/" + std::to_string(count);
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1) std::this_thread::sleep_for(g_wait1);
    if (attempt == 2) std::this_thread::sleep_for(g_wait2);
    auto r = http::Request::raw("PUT", path, "application/gzip", packed);
    r.with_bearer(config_.token);
    http::Response resp;
    try {
      resp = send(std::move(r), 1 << 20);
    } catch (const UserError&) {
      if (attempt == 2) throw;
      continue;  // only a request that got no reply is tried again
    }
    finish(resp);
    return;
  }
}

// Returns the unpacked piece and the file's total piece count. The bytes are not checked against
// the hash here, since it covers the whole file; fetch does that once all pieces are in.
std::pair<std::string, uint64_t> Relay::get_piece(const std::string& hash, uint64_t index) {
  const uint64_t P = capabilities().piece;
  std::string path = "/v2/pieces/" + hash + "/" + std::to_string(index);
  http::Response resp;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1) std::this_thread::sleep_for(g_wait1);
    if (attempt == 2) std::this_thread::sleep_for(g_wait2);
    auto r = http::Request::get(path);
    r.with_bearer(config_.token);
    try {
      // Data that doesn't compress comes out of gzip slightly larger than it went in, so the body
      // may exceed P; the unpacked size is held to P below.
      resp = send(std::move(r), static_cast<size_t>(2 * P));
      break;
    } catch (const UserError&) {
      if (attempt == 2) throw;
    }
  }
  if (resp.status < 200 || resp.status > 299) finish(resp);
  // A missing or unreadable header counts as one piece. "3" and "+3" give 3, while "3 " and "-3"
  // give 1. Twenty digits can still exceed 64 bits, as 99999999999999999999 does; stoull then
  // throws and the count is 1 again.
  uint64_t count = 1;
  if (auto h = resp.header("X-Pieces")) {
    std::string_view v = *h;
    bool visible = !v.empty();
    for (unsigned char ch : v)
      if (ch < 0x21 || ch > 0x7e) visible = false;
    if (visible && v.front() == '+') v.remove_prefix(1);
    bool digits = visible && !v.empty() && v.size() <= 20;
    for (char ch : v)
      if (ch < '0' || ch > '9') digits = false;
    if (digits) {
      try {
        count = std::stoull(std::string(v));
      } catch (const std::exception&) {
        count = 1;
      }
    }
  }
  bool too_big = false;
  auto bytes = relay::gunzip(resp.body, static_cast<size_t>(P), too_big);
  if (too_big) throw UserError("A piece from your server was bigger than it said.");
  if (!bytes) throw UserError("A piece from your server wasn't valid.");
  return {std::move(*bytes), count};
}

namespace {

constexpr const char* kNoMatch = "A file from your server didn't match its fingerprint. Try again.";

// A file no one else can open and that leaves nothing behind: the pieces of
// one download, written where they belong as they arrive.
class PieceFile {
 public:
  PieceFile() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    // O_TMPFILE makes a file that has no name at all. Where the file system doesn't support it, a
    // named file is made and unlinked at once, and the open descriptor keeps it usable until
    // closed.
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      std::string name = dir + "/.kelvra-piece-XXXXXX";
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) throw UserError(std::string("Couldn't make room for the download: ") + std::strerror(errno));
  }
  ~PieceFile() { ::close(fd_); }
  PieceFile(const PieceFile&) = delete;
  PieceFile& operator=(const PieceFile&) = delete;

  // pwrite takes its own offset and leaves no shared file position, so lanes can write different
  // pieces at once without a lock. A short write carries on from where it stopped.
  void write_at(uint64_t at, std::string_view bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw UserError(std::string("Couldn't keep the download: ") + std::strerror(n < 0 ? errno : ENOSPC));
      done += static_cast<size_t>(n);
    }
  }
  // Expects at least `size` bytes in the file; reaching the end early is reported as an
  // input/output error, not returned as a shorter text.
  std::string read_all(uint64_t size) const {
    std::string out(static_cast<size_t>(size), '\0');
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw UserError(std::string("Couldn't keep the download: ") + std::strerror(n < 0 ? errno : EIO));
      done += static_cast<size_t>(n);
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Hashes the raw bytes before the UTF-8 conversion, because replacing invalid sequences would
// change them and the fingerprint would no longer match.
std::string checked(std::string bytes, const std::string& hash) {
  if (relay::sha256_hex(bytes) != hash) throw UserError(kNoMatch);
  return kelvra::lossy_utf8(bytes);
}

}  // namespace

std::string Relay::fetch(const std::string& hash) {
  auto [first, count] = get_piece(hash, 0);
  const uint64_t P = capabilities().piece;
  // A count the file could not have: nothing is prepared for it.
  if (count > 1 && count > relay::kMaxFileBytes / P)
    throw UserError("A piece from your server was bigger than it said.");
  if (count <= 1) return checked(std::move(first), hash);
  // Every piece but the last is a whole piece; each is checked and put on
  // disk as it comes, so the download is held once, not piece by piece and
  // then joined.
  if (first.size() != P) throw UserError(kNoMatch);
  PieceFile file;
  file.write_at(0, first);
  first = std::string();
  // Written only by the lane that gets the last piece, and read after in_lanes has joined them
  // all.
  std::atomic<uint64_t> last_size{0};
  std::vector<uint64_t> more;
  for (uint64_t i = 1; i < count; ++i) more.push_back(i);
  relay::in_lanes(more, [&](uint64_t i) {
    const std::string piece = get_piece(hash, i).first;
    // Offsets are computed as i * P, so a short piece in the middle would leave a gap. Only the
    // last may be shorter, and it can't be empty.
    if (i + 1 < count ? piece.size() != P : piece.empty()) throw UserError(kNoMatch);
    file.write_at(i * P, piece);
    if (i + 1 == count) last_size = piece.size();
    return true;
  });
  return checked(file.read_all((count - 1) * P + last_size.load()), hash);
}

}  // namespace db
