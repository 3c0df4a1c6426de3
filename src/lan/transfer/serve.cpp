// The answering side of workspace transfer: POST "/x" checked, opened and answered, and the staged sending copies.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "lan/pairing/identity.hpp"
#include "lan/pairing/me.hpp"
#include "lan/transfer/hooks.hpp"
#include "lan/transfer/install.hpp"
#include "lan/transfer/kept_export.hpp"
#include "lan/transfer/offers.hpp"
#include "lan/transfer/serve.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer/wire.hpp"
#include "store/app_state.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/guarded.hpp"
#include "util/unicode.hpp"

namespace lan_send {

namespace fs = std::filesystem;
using kelvra::UserError;

namespace {

// A request's time may be up to 300 seconds off in either direction, so one stamped ahead stays
// acceptable for more than 300 seconds after it arrives. Nonces therefore have to be remembered
// for longer than kFreshSeconds; lowering kSeenSeconds to match it would let such a request be
// answered twice.
constexpr int64_t kFreshSeconds = 300;
constexpr int64_t kSeenSeconds = 600;
constexpr int64_t kOutSeconds = 1800;
// Each copy is a whole workspace on disk, and making one takes the workspace's
// lock: a paired device gets only so many at once, made or in the making.
constexpr size_t kMaxCopies = 16;
constexpr size_t kMaxMaking = 4;
using kelvra::kPoisoned;

// One staged copy, found by its tid. The files map goes from the relative name told to the peer to
// the real path on disk, and at is set when the copy is complete.
struct Out {
  fs::path folder;
  std::map<std::string, fs::path> files;
  int64_t at = 0;
};

// Keyed by the raw 12-byte nonce, not its hex form, with the time it was last presented or, after
// a restart, the time read from the file.
kelvra::Guarded<std::map<std::string, int64_t>>& SEEN() {
  static auto* g = new kelvra::Guarded<std::map<std::string, int64_t>>;
  return *g;
}
kelvra::Guarded<std::map<std::string, Out>>& OUT() {
  static auto* g = new kelvra::Guarded<std::map<std::string, Out>>;
  return *g;
}
// Copies being made now; read and changed under OUT's lock.
size_t& MAKING() {
  static size_t n = 0;
  return n;
}

// Holds one place among the copies while one is made.
struct Making {
  // Takes OUT's lock itself, so it must not be constructed while the caller holds that lock.
  Making() {
    std::optional<kelvra::Guarded<std::map<std::string, Out>>::Lock> l;
    try {
      l.emplace(OUT().lock());
    } catch (const UserError&) {
      throw UserError(kelvra::kPoisoned);
    }
    if (MAKING() >= kMaxMaking)
      throw UserError("This computer is already getting several copies ready. Try again in a moment.");
    // Finished copies and those in the making share one limit across all devices: 13 held and 3
    // being made already refuse the next.
    if ((*l)->size() + MAKING() >= kMaxCopies)
      throw UserError(
          "This computer is holding too many copies for transfers that haven't finished. "
          "Try again in a few minutes.");
    // Counted last, because a constructor that throws gets no destructor call: a refused request
    // must leave the count as it was.
    MAKING() += 1;
  }
  ~Making() {
    try {
      auto l = OUT().lock();
      MAKING() -= 1;
    } catch (const UserError&) {
    }
  }
  Making(const Making&) = delete;
  Making& operator=(const Making&) = delete;
};
std::mutex& seen_file_m() {
  static auto* m = new std::mutex;
  return *m;
}
// Where accepted nonces are kept across a restart; set at the first findable start.
kelvra::Guarded<fs::path>& SEEN_FILE() {
  static auto* g = new kelvra::Guarded<fs::path>;
  return *g;
}

std::pair<uint16_t, std::string> refuse(uint16_t status, const std::string& why) {
  return {status, Json{{"ok", false}, {"error", why}}.dump()};
}

std::string text_or_empty(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// |a - b| without overflow.
uint64_t distance(int64_t a, int64_t b) {
  // Converting before subtracting keeps the arithmetic unsigned, where wrapping is defined: for 5
  // and -3 the second becomes 2^64 - 3, and the difference wraps to 8. The time comes from the
  // request and may be any int64_t, so a plain signed subtraction could overflow.
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

void remember_on_disk(const std::string& nonce, int64_t at) {
  fs::path file;
  try {
    file = *SEEN_FILE().lock();
  } catch (const UserError&) {
    return;
  }
  // The path is empty until start_serving has set it; until then nonces are held in memory only.
  if (file.empty()) return;
  // The same mutex covers the rewrite in start_serving, so a line can't be appended while the file
  // is being replaced.
  std::lock_guard<std::mutex> g(seen_file_m());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = lan_pair::hex(nonce) + " " + std::to_string(at) + "\n";
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

std::optional<std::string> unhex_nonce(const std::string& t) {
  // Twenty-four digits are the 12 bytes of a nonce. Upper-case digits are refused like any other
  // character; "3f" gives 3 * 16 + 15 = 63.
  if (t.size() != 24) return std::nullopt;
  auto v = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < t.size(); i += 2) {
    int hi = v(t[i]), lo = v(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::string random_hex(size_t bytes) {
  std::string b(bytes, '\0');
  lan_pair::random_bytes(reinterpret_cast<uint8_t*>(b.data()), bytes);
  return lan_pair::hex(b);
}

Json prepare(const Json& req) {
  int64_t t = now();
  try {
    // Expired copies are cleared here, before Making counts the places, so they don't cause a
    // refusal. The lock ends with the try block, which Making needs.
    auto out = OUT().lock();
    for (auto it = out->begin(); it != out->end();) {
      if (t - it->second.at >= kOutSeconds) {
        remove_tree(it->second.folder);
        it = out->erase(it);
      } else {
        ++it;
      }
    }
  } catch (const UserError&) {
  }
  App a = app();
  if (!a.state) throw UserError("Not ready yet.");
  kelvra::AppState& state = *a.state;
  Making making;
  std::string tid = random_hex(12);
  fs::path folder = state.data_dir() / "lan-out" / tid;
  std::string ws = text_or_empty(req, "ws");
  Out copy{folder, {}, 0};
  Json files = Json::array();
  std::string name;
  try {
    // The export runs without OUT's lock, so pieces of other copies can still be served meanwhile;
    // the place held by making keeps the limit true during that time.
    auto [shown, list] = db::lan_snapshot(state, ws, folder);
    name = shown;
    for (const auto& [rel, path] : list) {
      SizeHash sh;
      try {
        // May be answered from the export's own record; otherwise the whole file is read.
        sh = db::lan_hash_of(path);
      } catch (const UserError& e) {
        throw UserError("Couldn't read " + rel + ": " + e.what());
      }
      files.push_back(Json{{"path", rel}, {"size", sh.size}, {"sha", sh.sha256}});
      copy.files[rel] = path;
    }
    // Age counts from here, not from the start of the export, so a slow export doesn't use up the
    // peer's time. Serving a piece doesn't renew it. Until prepare returns, the copy counts both
    // as held and as being made, which can only make the limit stricter.
    copy.at = now();
    try {
      (*OUT().lock())[tid] = std::move(copy);
    } catch (const UserError&) {
      throw UserError(kPoisoned);
    }
  } catch (const UserError&) {
    // Nothing refers to a copy that failed: it goes now, not never.
    remove_tree(folder);
    throw;
  }
  // A workspace that was itself received names the device and workspace it first came from, not
  // this computer, so the origin survives being passed on from device to device.
  auto [root_device, root_ws] = root_of(state, ws, lan_pair::my_id().value_or(""));
  return Json{{"ok", true}, {"tid", tid}, {"name", name}, {"files", files},
      {"root", Json{{"device", root_device}, {"ws", root_ws}}}};
}

std::string piece(const Json& req) {
  fs::path path;
  {
    std::optional<kelvra::Guarded<std::map<std::string, Out>>::Lock> l;
    try {
      l.emplace(OUT().lock());
    } catch (const UserError&) {
      throw UserError(kPoisoned);
    }
    auto it = (*l)->find(text_or_empty(req, "tid"));
    if (it == (*l)->end()) throw UserError("That copy has gone \u2014 start again.");
    // Only names the copy listed are read: nothing is joined to a folder here.
    auto f = it->second.files.find(text_or_empty(req, "path"));
    if (f == it->second.files.end()) throw UserError("No such file in that copy.");
    // The path is copied out so that the lock ends before the disk is read. If the copy is removed
    // in between, opening the file fails and the peer gets an error.
    path = f->second;
  }
  uint64_t off = 0;
  if (req.is_object()) {
    auto o = req.find("off");
    // A missing, negative or non-integer offset counts as 0, the start of the file.
    if (o != req.end() && o->is_number_unsigned()) off = o->get<uint64_t>();
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) throw UserError(std::strerror(errno ? errno : ENOENT));
  f.seekg(0, std::ios::end);
  auto size = static_cast<uint64_t>(f.tellg());
  // The answer is the letter B and then the raw bytes. At or past the end, and for an empty file,
  // it is the B alone.
  std::string out = "B";
  if (off < size) {
    f.seekg(static_cast<std::streamoff>(off));
    // With off at 4 in a 10-byte file, at most 6 bytes are wanted. The size is compared first, so
    // the subtraction can't wrap.
    size_t want = static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size - off));
    out.resize(1 + want);
    f.read(out.data() + 1, static_cast<std::streamsize>(want));
    if (!f) throw UserError(std::strerror(errno ? errno : EIO));
  }
  return out;
}

Json done(const Json& req) {
  try {
    auto out = OUT().lock();
    auto it = out->find(text_or_empty(req, "tid"));
    // An unknown tid is still answered with ok, so a peer may repeat done. The folder removed
    // comes from the map, never from the request's text.
    if (it != out->end()) {
      remove_tree(it->second.folder);
      out->erase(it);
    }
  } catch (const UserError&) {
    throw UserError(kPoisoned);
  }
  return Json{{"ok", true}};
}

}  // namespace

// Everything but a piece goes out as JSON through json(). Errors are thrown, and serve turns them
// into a sealed answer, so this must be called only once the request has been opened and checked.
std::string handle(const std::string& sender, const Json& req) {
  std::string op = text_or_empty(req, "op");
  if (op == "list") {
    App a = app();
    if (!a.state) throw UserError("Not ready yet.");
    Json list = Json::array();
    for (const auto& w : db::lan_workspaces(*a.state)) list.push_back(Json(w));
    return json(Json{{"ok", true}, {"workspaces", list}});
  }
  if (op == "offer") {
    // A missing ws is passed on as null, which file_offer refuses as nothing to send.
    file_offer(sender, req.is_object() && req.contains("ws") ? req["ws"] : Json());
    return json(Json{{"ok", true}});
  }
  if (op == "prepare") return json(prepare(req));
  if (op == "piece") return piece(req);
  if (op == "done") return json(done(req));
  throw UserError("Not something this device does.");
}

// The order of the checks matters: the sender's key is found, the body opened with it, the time
// compared, and only then the nonce recorded, so a body that doesn't open takes no room in SEEN.
// Refusals up to that point are plain JSON with an error status; everything after is sealed and
// sent with 200.
std::pair<uint16_t, std::string> serve(const std::string& body) {
  Json env;
  try {
    env = Json::parse(body);
  } catch (const std::exception&) {
    // Unreadable JSON continues as null, whose fields all read as empty text.
    env = Json();
  }
  std::string sender = text_or_empty(env, "from");
  auto key = lan_pair::key_for(sender);
  if (!key) return refuse(403, "This device isn't paired with that one.");
  // Wipes the key on every way out from here, early refusals and exceptions included. It refers to
  // the key held in key, so it must be declared after it.
  struct Wipe {
    lan_pair::Bytes32& k;
    ~Wipe() { lan_pair::wipe(k.data(), k.size()); }
  } wipe_key{*key};
  auto own = lan_pair::my_id();
  if (!own) return refuse(503, "Not on the network.");
  std::string n, c;
  try {
    n = kelvra::unbase64(text_or_empty(env, "n"));
    c = kelvra::unbase64(text_or_empty(env, "c"));
  } catch (const UserError&) {
    return refuse(400, "That isn't a request.");
  }
  // The size must be checked before the copy below, which would otherwise write past the end of a
  // Nonce or leave part of it unset.
  if (n.size() != 12) return refuse(403, "That request didn't open with the pairing key.");
  Nonce nonce;
  std::copy(n.begin(), n.end(), nonce.begin());
  auto plain = open(*key, nonce, c, request_aad(sender, *own));
  if (!plain) return refuse(403, "That request didn't open with the pairing key.");
  Json req;
  try {
    req = Json::parse(*plain);
  } catch (const std::exception&) {
    req = Json();
  }
  int64_t t = 0;
  if (req.is_object()) {
    auto it = req.find("t");
    if (it != req.end() && it->is_number_integer()) {
      if (it->is_number_unsigned()) {
        uint64_t u = it->get<uint64_t>();
        // A value above INT64_MAX would turn negative in the cast, so it becomes 0, as does a time
        // that is missing or not an integer. The check below then compares the clock with 0.
        t = u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
      } else {
        t = it->get<int64_t>();
      }
    }
  }
  if (distance(now(), t) > static_cast<uint64_t>(kFreshSeconds))
    return refuse(403, "That request is too old \u2014 are both clocks right?");
  int64_t at = now();
  try {
    auto seen = SEEN().lock();
    std::erase_if(*seen, [&](const auto& e) { return e.second <= at - kSeenSeconds; });
    // Looking up and recording are one step under the lock, so of two identical requests arriving
    // together only one is fresh. A repeat also renews the nonce's time in memory.
    auto [it, fresh] = seen->insert_or_assign(n, at);
    (void)it;
    if (!fresh) return refuse(403, "That request was already answered.");
  } catch (const UserError&) {
    return refuse(500, "Busy.");
  }
  // Written before the request is handled, so a crash during handling doesn't make it acceptable
  // again after a restart.
  remember_on_disk(n, at);
  std::string answer;
  try {
    answer = handle(sender, req);
  } catch (const std::exception& e) {
    // Once the request has opened, a failure is an answer like any other: sealed, with ok false
    // and the sentence.
    answer = json(Json{{"ok", false}, {"error", e.what()}});
  }
  Nonce an = lan_pair::random_array<12>();
  std::string out(reinterpret_cast<const char*>(an.data()), an.size());
  // The body is 12 bytes of fresh nonce followed by the sealed text. The request's nonce goes in
  // as associated data, which ties the answer to that one request.
  out += seal(*key, an, answer_aad(nonce), answer);
  return {200, std::move(out)};
}

void start_serving(const fs::path& account_folder) {
  fs::path file = account_folder / "lan-seen";
  {
    std::lock_guard<std::mutex> g(seen_file_m());
    std::ifstream in(file);
    std::string hexn;
    int64_t at = 0;
    int64_t t = now();
    std::map<std::string, int64_t> kept;
    while (in >> hexn >> at) {
      auto b = unhex_nonce(hexn);
      // The same limit as in serve: with t at 10000, an entry from 9401 is kept and one from 9400
      // dropped. An entry whose nonce isn't 24 lower-case hex digits is left out.
      if (b && at > t - kSeenSeconds) kept[*b] = at;
    }
    in.close();
    // Rewritten with the live entries only, so the file stays small.
    std::string text;
    for (const auto& [k, v] : kept) text += lan_pair::hex(k) + " " + std::to_string(v) + "\n";
    (void)lan_pair::write_whole(file, text);
    try {
      auto seen = SEEN().lock();
      // emplace leaves a nonce already in memory with the time it has there.
      for (const auto& [k, v] : kept) seen->emplace(k, v);
    } catch (const UserError&) {
    }
  }
  try {
    *SEEN_FILE().lock() = file;
  } catch (const UserError&) {
  }
  // Copies a run before left half-made: nothing knows them any more.
  remove_tree(account_folder / "lan-out");
  // Run this before any transfer uses the folder: a copy still listed in OUT would lose its files.
  remove_tree(account_folder / "lan-in");
  remove_tree(account_folder / "lan-kept");
}

void forget_for_testing() {
  try {
    SEEN().lock()->clear();
    for (auto& [tid, o] : *OUT().lock()) remove_tree(o.folder);
    OUT().lock()->clear();
    *SEEN_FILE().lock() = fs::path();
  } catch (const UserError&) {
  }
}

}  // namespace lan_send
