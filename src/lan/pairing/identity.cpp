// lan-self.json, lan-paired.json, lan-forgotten.json and the "kelvra-lan" key-ring entries; the lan_forget command.
#include "lan/pairing/identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "dispatch/command.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/me.hpp"
#include "platform/secrets/secret_store.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"

namespace lan {

// The address is trimmed and lower-cased before hashing, so one account typed with other capitals
// or stray spaces still gives the same value. Sixteen hex characters are the first 8 bytes of the
// SHA-256.
std::string fingerprint(const std::string& email) {
  std::string text = kelvra::lower_text(kelvra::trim_ws(email));
  std::string msg(lan_pair::labels::kFingerprint);
  msg += text;
  return lan_pair::hex(lan_pair::sha256(msg)).substr(0, 16);
}

}  // namespace lan

namespace lan_pair {

namespace {

constexpr const char* kSelf = "lan-self.json";
constexpr const char* kPaired = "lan-paired.json";
constexpr const char* kForgotten = "lan-forgotten.json";

// One lock per LAN file name: a read-change-write of one file never interleaves
// with another of the same file in this process.
std::mutex& file_lock(const char* name) {
  // The map is keyed by bare file name, so the same file in two account folders shares one lock.
  // Map nodes never move, so the returned reference stays valid after `m` is released.
  static auto* locks = new std::map<std::string, std::mutex>;
  static auto* m = new std::mutex;
  std::lock_guard<std::mutex> g(*m);
  return (*locks)[name];
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file that can't be opened and one that doesn't parse both come back as none; callers can't
// tell them apart.
std::optional<Json> read_json(const fs::path& p) {
  auto text = read_file(p);
  if (!text) return std::nullopt;
  try {
    return Json::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> text_of(const Json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Sixteen random bytes make 32 hex characters, the length self_id_locked demands of a stored id.
std::string new_id() { return hex(random_array<16>()); }

// The caller must hold the kSelf lock. Without a stored 32-character id, this makes a new one and
// replaces the whole file with just that id, dropping its other keys.
std::string self_id_locked(const fs::path& folder) {
  if (auto j = read_json(folder / kSelf)) {
    if (auto id = text_of(*j, "id"); id && id->size() == 32) return *id;
  }
  std::string id = new_id();
  std::error_code ec;
  fs::create_directories(folder, ec);
  write_whole(folder / kSelf, kelvra::dump(Json{{"id", id}}));
  return id;
}

std::optional<Paired> read_paired(const Json& j) {
  Paired p;
  try {
    read_value(j, p);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return p;
}

// The caller must hold the kForgotten lock. One entry that isn't text makes the whole list read as
// empty, including the entries already gathered.
std::vector<std::string> forgotten_unlocked(const fs::path& folder) {
  auto j = read_json(folder / kForgotten);
  std::vector<std::string> out;
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    if (!e.is_string()) return {};
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The caller must hold the kPaired lock. A missing file, broken JSON and a value that isn't an
// array all give an empty list.
std::vector<Paired> paired_unlocked(const fs::path& folder) {
  auto j = read_json(folder / kPaired);
  std::vector<Paired> out;
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    auto p = read_paired(e);
    if (!p) return {};  // one bad record empties the list
    out.push_back(std::move(*p));
  }
  return out;
}

std::string pretty_list(const std::vector<Paired>& list) {
  if (list.empty()) return "[]";
  Json arr = Json::array();
  for (const auto& p : list) arr.push_back(Json(p));
  return kelvra::dump_pretty(arr);
}

// No entry and a key ring that throws look the same to callers: no key.
std::optional<std::string> ring_get(const std::string& user) {
  try {
    return kelvra::secrets().get(kKeyService, user);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// "how" is missing from older files.
template <class V>
void fields(V& v, Paired& p) {
  v.req("id", p.id);
  v.req("name", p.name);
  v.req("paired_at", p.paired_at);
  v.opt("how", p.how);
}
KELVRA_JSON_RECORD(Paired)

std::optional<std::string> write_whole(const fs::path& file, const std::string& text) {
  // The temporary file sits beside the target, which keeps the rename within one directory, and
  // the random suffix keeps two writers off each other's file.
  fs::path tmp = file;
  tmp += ".tmp-" + hex(random_array<6>());
  // O_EXCL with O_NOFOLLOW means an existing file or link of that name is never written through;
  // 0600 limits the file to its owner.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may take only part of the text: if 60 of 100 bytes go out, `p` moves on by 60 and 40
    // are left for the next round. An interrupted call is simply repeated.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is copied first because close and unlink may overwrite it.
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return why;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name isn't given to contents still waiting
  // to reach the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return why;
  }
  // The rename swaps the file in one step; until then readers see the old contents whole.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return why;
  }
  return std::nullopt;
}

std::string self_id(const fs::path& folder) {
  std::lock_guard<std::mutex> g(file_lock(kSelf));
  return self_id_locked(folder);
}

// Only a missing or unparsable file becomes an empty object. Valid JSON of another type, such as
// an array, is returned as it is, so callers must check the type.
Json settings(const fs::path& folder) {
  std::lock_guard<std::mutex> g(file_lock(kSelf));
  return read_json(folder / kSelf).value_or(Json::object());
}

bool auto_on(const fs::path& folder) {
  Json s = settings(folder);
  if (!s.is_object()) return false;
  auto it = s.find("auto");
  return it != s.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> set_auto(const fs::path& folder, bool on) {
  std::lock_guard<std::mutex> g(file_lock(kSelf));
  // The settings are read before self_id_locked runs, because that call may rewrite the file with
  // only an id; the other keys survive in `s`.
  Json s = read_json(folder / kSelf).value_or(Json::object());
  if (!s.is_object()) s = Json::object();
  // self_id would lock the same non-recursive mutex again and hang, hence the locked variant.
  std::string id = self_id_locked(folder);
  s["id"] = id;
  s["auto"] = on;
  if (auto why = write_whole(folder / kSelf, kelvra::dump(s))) return "Couldn't save that: " + *why;
  return std::nullopt;
}

std::vector<std::string> forgotten(const fs::path& folder) {
  std::lock_guard<std::mutex> g(file_lock(kForgotten));
  return forgotten_unlocked(folder);
}

void set_forgotten(const fs::path& folder, const std::string& id, bool forgotten) {
  std::lock_guard<std::mutex> g(file_lock(kForgotten));
  auto list = forgotten_unlocked(folder);
  // Erasing before adding keeps an id in the list at most once, and makes clearing an id that
  // isn't there harmless.
  std::erase(list, id);
  if (forgotten) list.push_back(id);
  Json arr = Json::array();
  for (const auto& e : list) arr.push_back(e);
  write_whole(folder / kForgotten, kelvra::dump(arr));
}

std::vector<Paired> paired_in(const fs::path& folder) {
  std::lock_guard<std::mutex> g(file_lock(kPaired));
  return paired_unlocked(folder);
}

// This replaces the list outright. Use change_paired for an edit, since a separate read and write
// would lose a change made in between.
std::optional<std::string> write_paired(const fs::path& folder, const std::vector<Paired>& list) {
  std::lock_guard<std::mutex> g(file_lock(kPaired));
  return write_whole(folder / kPaired, pretty_list(list));
}

std::optional<std::string> change_paired(
    const fs::path& folder, const std::function<void(std::vector<Paired>&)>& change) {
  std::lock_guard<std::mutex> g(file_lock(kPaired));
  auto list = paired_unlocked(folder);
  // `change` runs with the lock held, so it must not call paired, key_for or anything else that
  // takes the kPaired lock.
  change(list);
  return write_whole(folder / kPaired, pretty_list(list));
}

std::vector<Paired> paired() {
  auto me = me_copy();
  if (!me) return {};
  return paired_in(me->folder);
}

std::optional<std::string> forget(const std::string& id) {
  auto me = me_copy();
  if (!me) return std::string("Not on the network.");
  // A key ring failure is ignored here: key_for also requires the device to be in the paired list,
  // so a key left behind isn't handed out once the list is changed.
  try {
    kelvra::secrets().remove(kKeyService, id);
  } catch (const std::exception&) {
  }
  set_forgotten(me->folder, id, true);
  return change_paired(
      me->folder, [&](std::vector<Paired>& list) { std::erase_if(list, [&](const Paired& p) { return p.id == id; }); });
}

std::string peer_name(const std::string& id) {
  for (const auto& p : paired())
    if (p.id == id) return p.name;
  return "your other device";
}

std::optional<Bytes32> key_for(const std::string& id) {
  // Account entries in the same ring are "account:" plus 16 characters, 24 in all, so the length
  // check keeps them from being read as device keys.
  if (id.size() != 32) return std::nullopt;
  bool listed = false;
  for (const auto& p : paired()) listed = listed || p.id == id;
  if (!listed) return std::nullopt;
  auto v = ring_get(id);
  if (!v) return std::nullopt;
  return unhex(*v);
}

std::optional<std::string> store_key(const std::string& id, const Bytes32& key) {
  try {
    kelvra::secrets().set(kKeyService, id, hex(key));
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::string secret_entry(const std::string& fingerprint) { return "account:" + fingerprint; }

std::optional<Bytes32> account_secret(const std::string& fingerprint) {
  auto v = ring_get(secret_entry(fingerprint));
  if (!v) return std::nullopt;
  return unhex(*v);
}

void keep_account_secret(const std::string& email, const std::string& secret) {
  // A secret that doesn't decode is dropped, leaving the stored one untouched.
  if (!unhex(secret)) return;
  std::string user = secret_entry(lan::fingerprint(email));
  try {
    auto stored = kelvra::secrets().get(kKeyService, user);
    // An unchanged secret isn't written to the key ring again.
    if (stored && *stored == secret) return;
    kelvra::secrets().set(kKeyService, user, secret);
  } catch (const std::exception&) {
  }
}

void drop_account_secret(const std::string& email) {
  try {
    kelvra::secrets().remove(kKeyService, secret_entry(lan::fingerprint(email)));
  } catch (const std::exception&) {
  }
}

namespace {

const dispatch::Register r_forget{{.name = "lan_forget",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .body = [](dispatch::Call& c) -> Json {
      // The failure text from forget reaches the caller as a UserError; success answers null.
      if (auto why = forget(c.args.get<std::string>("id"))) throw kelvra::UserError(*why);
      return nullptr;
    }}};

}  // namespace

}  // namespace lan_pair
