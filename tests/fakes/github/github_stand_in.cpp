// The GitHub stand-in's routes: account, repositories, git objects and refs, contents, commits, pulls, team, device sign-in.
#include "fakes/github/github_stand_in.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fake_github {

namespace {

// Serves a small in-memory GitHub over HTTPS on 127.0.0.1. Blobs, trees and commits sit in maps
// shared by all repositories under ids computed as git does, while each repository holds its own
// refs. handle() takes every request first: it counts and logs it, applies scripted failures and
// delays, splits the target and finds the caller, then runs route() with m_ held. The set-up and
// inspection methods lock m_ themselves, so route() must not call them; the object and resolve
// helpers do not lock, so their caller has to hold m_.
std::string hex_of(const unsigned char* md, unsigned n) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Returns the 20 raw digest bytes, not hex; object_id() turns them into the usual 40 digits.
std::string sha1_raw(const std::string& b) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(b.data(), b.size(), md, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

std::string object_id(const std::string& type, const std::string& content) {
  // Git hashes a header before the content: for "hi\n" the input is "blob 3", a NUL byte, then the
  // three bytes. The NUL is built as a one-character string because appending the literal "\0"
  // would add nothing.
  std::string raw = sha1_raw(type + " " + std::to_string(content.size()) + std::string(1, '\0') + content);
  return hex_of(reinterpret_cast<const unsigned char*>(raw.data()), static_cast<unsigned>(raw.size()));
}

// Turns 40 hex digits into the 20 bytes a tree entry holds. An odd last digit is dropped, and stoi
// throws on a pair such as "zz".
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

std::string b64(const std::string& in) {
  // Four characters for every three bytes, rounded up: 4 bytes give 4 * (6 / 3) = 8.
  // EVP_EncodeBlock also writes a NUL after its output, which the next chunk overwrites or which
  // falls on the string's own terminator.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  size_t done = 0, at = 0;
  while (done < in.size()) {
    // The length is passed as an int, so large input goes in chunks. The chunk size is a multiple
    // of 3; otherwise padding would appear in the middle of the text.
    size_t len = std::min<size_t>(size_t(3) << 24, in.size() - done);
    at += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
        reinterpret_cast<const unsigned char*>(in.data() + done), static_cast<int>(len));
    done += len;
  }
  return out;
}

// A reply with a large "content" written straight, not through a JSON tree:
// the meta keys, then "content" as Base64 in lines of 60, as GitHub sends it.
void reply_content(httplib::Response& res, const J& meta, const std::string& bytes) {
  std::string flat = b64(bytes);
  std::string out = meta.dump();
  // The comma added below needs at least one key in meta, and meta must not hold a "content" of
  // its own.
  out.pop_back();  // the closing brace
  // Each line of 60 characters gains two more for its line break, hence one extra per 30.
  out.reserve(out.size() + flat.size() + flat.size() / 30 + 16);
  out += ",\"content\":\"";
  // This appends a backslash and an "n", the JSON escape; a raw line break inside a JSON string
  // would be invalid. Base64 itself has nothing to escape.
  for (size_t i = 0; i < flat.size(); i += 60) out.append(flat, i, 60).append("\\n");
  out += "\"}";
  res.status = 200;
  res.set_content(std::move(out), "application/json; charset=utf-8");
}

// Gives nullopt for text that is not Base64, so that callers can tell it from valid empty content,
// which gives an empty string.
std::optional<std::string> unb64(std::string in) {
  in.erase(std::remove_if(in.begin(), in.end(), [](char c) { return c == '\n' || c == '\r'; }), in.end());
  if (in.size() % 4) return std::nullopt;
  std::string out(in.size() / 4 * 3, '\0');
  if (!in.empty()) {
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" returns 3, and taking off the 2 for
    // padding leaves the single byte "A".
    size_t pad = in.size() >= 2 && in[in.size() - 2] == '=' ? 2 : (in.back() == '=' ? 1 : 0);
    out.resize(static_cast<size_t>(n) - pad);
  }
  return out;
}

// Decodes "%2F" to "/". An incomplete or non-hex escape is copied as it stands, and "+" is not
// turned into a space.
std::string pct_decode(const std::string& s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void reply(httplib::Response& res, int status, const J& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void not_found(httplib::Response& res) { reply(res, 404, J{{"message", "Not Found"}}); }

std::string lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Rebuilds a file path from decoded segments: from 4, repos/o/n/contents/a/b gives "a/b". With no
// segments left it gives an empty string, which the contents route takes as the root.
std::string join(const std::vector<std::string>& seg, size_t from) {
  std::string out;
  for (size_t i = from; i < seg.size(); ++i) out += (i > from ? "/" : "") + seg[i];
  return out;
}

// The "content" of a blob body without a JSON tree (bodies can be very large).
std::optional<std::string> blob_content(const std::string& body) {
  // The key is searched for as exact text, so a space after the colon means no match. JSON escapes
  // in the value are not undone, so the Base64 has to be one unbroken line.
  static const std::string key = "\"content\":\"";
  size_t at = body.find(key);
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + key.size();
  size_t end = body.find('"', start);
  if (end == std::string::npos) return std::nullopt;
  return unb64(body.substr(start, end - start));
}

}  // namespace

StandIn::StandIn() {
  cert_ = std::make_unique<testing_support::TlsCert>(testing_support::make_self_signed("kelvra-github-test"));
  server_ = std::make_unique<httplib::SSLServer>(cert_->cert.get(), cert_->key.get());
  // Several workers let requests overlap: one put to sleep by hang() does not stop the rest, and
  // max_in_flight_ has something to measure.
  server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
  server_->set_payload_max_length(size_t(1) << 30);
  for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // Each handler gets its own copy of the method name; all paths go to handle(), which does the
    // routing itself.
    std::string method = m;
    auto h = [this, method](const httplib::Request& q, httplib::Response& s) { handle(method, q, s); };
    if (method == "GET") server_->Get(".*", h);
    if (method == "POST") server_->Post(".*", h);
    if (method == "PUT") server_->Put(".*", h);
    if (method == "PATCH") server_->Patch(".*", h);
    if (method == "DELETE") server_->Delete(".*", h);
  }
  // Bound before the thread starts, so port_ is known once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("github stand-in: no free port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most about two seconds (1000 times 2 ms) for the server to run, and goes on either
  // way.
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StandIn::~StandIn() {
  // stop() makes listen_after_bind() return; without it join() would wait for ever. The thread
  // uses this object, so it has to end before the members go.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// ---- objects ----

std::string StandIn::put_blob(const std::string& content) {
  std::string id = object_id("blob", content);
  // The same content gives the same id, so it is stored once and blob_count() counts distinct
  // contents.
  blobs_[id] = content;
  return id;
}

// Takes whole paths mapped to blob ids. Only the root id is stored, together with the flat list;
// folder ids go into the hash but are not kept, so resolve_tree() cannot find a folder by its id.
std::string StandIn::put_tree(std::map<std::string, std::string> flat) {
  // Git's own tree ids: one tree object per folder, entries in git's order.
  struct Node {
    std::map<std::string, std::string> blobs;
    std::map<std::string, Node> dirs;
  };
  Node root;
  for (const auto& [path, sha] : flat) {
    Node* n = &root;
    size_t start = 0;
    // Goes down one folder per slash, making those not there yet: "docs/en/a.md" passes through
    // docs and en, and a.md becomes a blob in en.
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
      n = &n->dirs[path.substr(start, slash - start)];
    n->blobs[path.substr(start)] = sha;
  }
  // A folder's entry contains the id of its own tree, so children are hashed before their parent.
  // The lambda calls itself, which is why it is held in a std::function.
  std::function<std::string(const Node&)> hash = [&](const Node& n) {
    std::vector<std::pair<std::string, std::string>> entries;  // sort key → entry bytes
    for (const auto& [name, sha] : n.blobs)
      entries.push_back({name, "100644 " + name + std::string(1, '\0') + unhex(sha)});
    // Git sorts a folder as if its name ended in a slash: the file "a.txt" comes before the folder
    // "a", because "." is below "/". With the bare name the order, and so the id, would differ
    // from git's.
    for (const auto& [name, d] : n.dirs)
      entries.push_back({name + "/", "40000 " + name + std::string(1, '\0') + unhex(hash(d))});
    std::sort(entries.begin(), entries.end());
    std::string body;
    for (const auto& e : entries) body += e.second;
    return object_id("tree", body);
  };
  std::string id = hash(root);
  trees_[id] = std::move(flat);
  return id;
}

// Author and time are fixed, so the same tree, parents and message always give the same id, and
// such a repeat adds no new commit. The order of the parents is part of the hash.
std::string StandIn::put_commit(
    const std::string& tree, const std::vector<std::string>& parents, const std::string& message) {
  std::string body = "tree " + tree + "\n";
  for (const auto& p : parents) body += "parent " + p + "\n";
  body += "author Kelvra Test <test@kelvra.invalid> 1700000000 +0000\n";
  body += "committer Kelvra Test <test@kelvra.invalid> 1700000000 +0000\n\n" + message;
  std::string id = object_id("commit", body);
  // The stored author is not part of the hashed text. It starts empty, and the route that creates
  // commits fills in the caller afterwards.
  commits_[id] = Commit{tree, parents, message, ""};
  return id;
}

std::optional<std::string> StandIn::resolve_commit(Repo& r, const std::string& ref) {
  // Branch names come before commit ids. Commits are shared, so an id resolves whichever
  // repository it was made for.
  if (auto it = r.refs.find(ref); it != r.refs.end()) return it->second;
  if (commits_.count(ref)) return ref;
  return std::nullopt;
}

std::optional<std::string> StandIn::resolve_tree(Repo& r, const std::string& ref) {
  // Accepts a tree id, a branch or a commit id; the last two give the tree of that commit.
  if (trees_.count(ref)) return ref;
  if (auto c = resolve_commit(r, ref)) return commits_[*c].tree;
  return std::nullopt;
}

// Follows every parent, not just the first, and a commit counts as its own descendant. The seen
// set keeps histories that split and join again from being walked twice.
bool StandIn::descends(const std::string& from, const std::string& ancestor) {
  std::vector<std::string> todo{from};
  std::set<std::string> seen;
  while (!todo.empty()) {
    std::string c = todo.back();
    todo.pop_back();
    if (c == ancestor) return true;
    if (!seen.insert(c).second) continue;
    auto it = commits_.find(c);
    if (it != commits_.end())
      for (const auto& p : it->second.parents) todo.push_back(p);
  }
  return false;
}

J StandIn::rest_commit(const std::string& sha) {
  // The lookup with [] would add an empty commit for an unknown id, so check that the id exists
  // before calling.
  const Commit& c = commits_[sha];
  // Made an array at once, so a first commit answers [] rather than null.
  J parents = J::array();
  for (const auto& p : c.parents) parents.push_back(J{{"sha", p}});
  return J{{"sha", sha},
      {"commit", {{"author", {{"name", "Kelvra Test"}, {"date", "2026-01-02T03:04:05Z"}}}, {"message", c.message}}},
      {"author", {{"login", c.author.empty() ? login_ : c.author}}}, {"parents", parents}};
}

// ---- set-up ----

void StandIn::add_repo(const std::string& owner, const std::string& name, bool init, bool is_private) {
  std::lock_guard<std::mutex> g(m_);
  Repo r;
  r.owner = owner;
  r.name = name;
  r.is_private = is_private;
  // Without init the repository has no refs, the state that the ref, tree and commit listing
  // routes answer with 409.
  if (init) {
    std::string tree = put_tree({{"README.md", put_blob("# " + name + "\n")}});
    r.refs["main"] = put_commit(tree, {}, "Initial commit");
  }
  // Names are matched without regard to case, so every lookup has to build its key the same way.
  // An existing repository under the key is replaced.
  repos_[lower(owner + "/" + name)] = r;
}

// m_ is held only for the lookup, so use the pointer while no request is changing the repository.
Repo* StandIn::repo(const std::string& owner, const std::string& name) {
  std::lock_guard<std::mutex> g(m_);
  auto it = repos_.find(lower(owner + "/" + name));
  return it == repos_.end() ? nullptr : &it->second;
}

std::string StandIn::commit_files(const std::string& owner, const std::string& name, const std::string& branch,
    const std::map<std::string, std::string>& files, const std::string& message) {
  std::lock_guard<std::mutex> g(m_);
  // at() throws if the repository was not added first.
  Repo& r = repos_.at(lower(owner + "/" + name));
  std::map<std::string, std::string> flat;
  std::vector<std::string> parents;
  // Starts from the files at the branch's head, so files not named in the call stay as they are. A
  // branch that does not exist yet begins with a commit without parents.
  if (auto h = r.refs.find(branch); h != r.refs.end()) {
    flat = trees_[commits_[h->second].tree];
    parents.push_back(h->second);
  }
  for (const auto& [p, c] : files) flat[p] = put_blob(c);
  std::string id = put_commit(put_tree(flat), parents, message);
  r.refs[branch] = id;
  return id;
}

void StandIn::set_listing(std::vector<J> repos) {
  std::lock_guard<std::mutex> g(m_);
  listing_ = std::move(repos);
}

void StandIn::add_pull(const std::string& owner, const std::string& name, Pull p) {
  std::lock_guard<std::mutex> g(m_);
  // A number of 0 means "take the next one". The counter then stays above the highest number used:
  // after adding number 7 the next is at least 8, in whichever repository.
  if (!p.number) p.number = next_pull_;
  next_pull_ = std::max(next_pull_, p.number + 1);
  pulls_[lower(owner + "/" + name)].push_back(std::move(p));
}

void StandIn::set_mergeable(uint64_t number, J value) {
  std::lock_guard<std::mutex> g(m_);
  // Changes the pull with this number in every repository that has one.
  for (auto& [k, list] : pulls_)
    for (auto& p : list)
      if (p.number == number) p.mergeable = value;
}

void StandIn::set_device_start(J reply) {
  std::lock_guard<std::mutex> g(m_);
  device_start_ = std::move(reply);
}

void StandIn::script_poll(const std::string& device_code, std::vector<J> replies) {
  std::lock_guard<std::mutex> g(m_);
  // Replaces an earlier script for the same code.
  polls_[device_code] = std::deque<J>(replies.begin(), replies.end());
}

void StandIn::fail(const std::string& method, const std::string& prefix, Canned reply, int times) {
  std::lock_guard<std::mutex> g(m_);
  // With times of 0 or less the rule never runs out. Rules are tried in the order they were added,
  // and the first match answers.
  fails_.push_back({method, prefix, std::move(reply), times});
}

void StandIn::unseen(const std::string& branch, int k) {
  std::lock_guard<std::mutex> g(m_);
  unseen_[branch] = k;
}

void StandIn::large_from(size_t bytes) {
  std::lock_guard<std::mutex> g(m_);
  large_from_ = bytes;
}

void StandIn::hang(const std::string& prefix, int ms) {
  std::lock_guard<std::mutex> g(m_);
  hangs_.push_back({prefix, ms});
}

void StandIn::set_bare(std::string bytes) {
  std::lock_guard<std::mutex> g(m_);
  bare_ = std::move(bytes);
}

// ---- what happened ----

std::vector<Logged> StandIn::requests() {
  std::lock_guard<std::mutex> g(m_);
  return log_;
}

std::vector<Logged> StandIn::requests_to(const std::string& prefix, const std::string& method) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<Logged> out;
  // rfind with position 0 tests only the start of the target. The target includes the query
  // string, still encoded, and an empty method matches all.
  for (const auto& l : log_)
    if (l.target.rfind(prefix, 0) == 0 && (method.empty() || l.method == method)) out.push_back(l);
  return out;
}

void StandIn::clear_log() {
  std::lock_guard<std::mutex> g(m_);
  log_.clear();
  // The highest overlap is reset as well, so it can be measured for one stretch of a test.
  max_in_flight_ = 0;
}

std::optional<std::string> StandIn::head(const std::string& owner, const std::string& name, const std::string& branch) {
  std::lock_guard<std::mutex> g(m_);
  auto it = repos_.find(lower(owner + "/" + name));
  if (it == repos_.end()) return std::nullopt;
  auto r = it->second.refs.find(branch);
  if (r == it->second.refs.end()) return std::nullopt;
  return r->second;
}

std::optional<Commit> StandIn::commit(const std::string& sha) {
  std::lock_guard<std::mutex> g(m_);
  auto it = commits_.find(sha);
  if (it == commits_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> StandIn::file_at(const std::string& commit_sha, const std::string& path) {
  std::lock_guard<std::mutex> g(m_);
  auto c = commits_.find(commit_sha);
  if (c == commits_.end()) return std::nullopt;
  // A path missing from the tree gives nullopt, while an empty file gives an empty string.
  const auto& flat = trees_[c->second.tree];
  auto f = flat.find(path);
  if (f == flat.end()) return std::nullopt;
  return blobs_[f->second];
}

size_t StandIn::blob_count() {
  std::lock_guard<std::mutex> g(m_);
  return blobs_.size();
}

std::vector<std::string> StandIn::topics(const std::string& owner, const std::string& name) {
  std::lock_guard<std::mutex> g(m_);
  auto it = repos_.find(lower(owner + "/" + name));
  return it == repos_.end() ? std::vector<std::string>{} : it->second.topics;
}

// ---- the routes ----

void StandIn::handle(const std::string& method, const httplib::Request& req, httplib::Response& res) {
  int now = ++in_flight_;
  // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends once the
  // stored value is at least now.
  for (int seen = max_in_flight_.load(); now > seen && !max_in_flight_.compare_exchange_weak(seen, now);) {
  }
  // The count has to drop on every way out, including the early return for a scripted failure, so
  // a destructor does it.
  struct Leave {
    std::atomic<int>& n;
    ~Leave() { --n; }
  } leave{in_flight_};

  std::string target = req.target;
  Logged l{method, target, {}, req.body};
  for (const char* h : {"authorization", "accept", "x-github-api-version", "user-agent", "content-type"})
    if (req.has_header(h)) l.headers[h] = req.get_header_value(h);
  int wait = 0;
  {
    std::lock_guard<std::mutex> g(m_);
    // Blob bodies can be large: the log keeps their size only.
    if (l.body.size() > (1u << 20)) l.body = "<" + std::to_string(l.body.size()) + " bytes>";
    // Logged before the failure rules run, so requests made to fail show up in the log too.
    log_.push_back(std::move(l));
    // If several prefixes match, the last one added sets the delay.
    for (const auto& [p, ms] : hangs_)
      if (target.rfind(p, 0) == 0) wait = ms;
    for (auto it = fails_.begin(); it != fails_.end(); ++it) {
      if (it->method != method || target.rfind(it->prefix, 0) != 0) continue;
      // Copied first, because the erase below destroys the rule.
      Canned c = it->reply;
      // Counts only rules with a positive limit. With times 2, the first match leaves 1 and the
      // second removes the rule. The return below comes before the sleep, so a failed request is
      // not delayed.
      if (it->times > 0 && --it->times == 0) fails_.erase(it);
      res.status = c.status;
      for (const auto& [k, v] : c.headers) res.set_header(k, v);
      res.set_content(c.body, "application/json; charset=utf-8");
      return;
    }
  }
  // Sleeps after the lock is released, so other requests are served meanwhile.
  if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(wait));

  std::string path = target.substr(0, target.find('?'));
  std::map<std::string, std::string> q;
  if (auto qm = target.find('?'); qm != std::string::npos) {
    std::string qs = target.substr(qm + 1);
    size_t start = 0;
    // The last pair ends at the string's end, which moves start past it and stops the loop. A part
    // without "=" is dropped, and of a repeated key the last value stays.
    while (start <= qs.size()) {
      size_t amp = qs.find('&', start);
      if (amp == std::string::npos) amp = qs.size();
      std::string kv = qs.substr(start, amp - start);
      size_t eq = kv.find('=');
      if (eq != std::string::npos) q[kv.substr(0, eq)] = pct_decode(kv.substr(eq + 1));
      start = amp + 1;
    }
  }
  std::vector<std::string> seg;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    // Decoded after the split, so a branch sent as "feature%2Fx" remains one segment, "feature/x";
    // route() relies on this when it counts segments. A trailing slash adds an empty segment.
    seg.push_back(pct_decode(path.substr(start, slash - start)));
    start = slash + 1;
  }
  std::string token = req.get_header_value("Authorization");
  for (const char* pre : {"Bearer ", "token "})
    if (token.rfind(pre, 0) == 0) token = token.substr(std::string(pre).size());
  // Held for the whole of route(), so the model is read and changed by one request at a time.
  std::lock_guard<std::mutex> g(m_);
  auto t = tokens_.find(token);
  const bool scoped = t != tokens_.end();
  // An unknown or absent token acts as login_ with scoped false, and rights() gets both to decide
  // what is allowed.
  route(method, seg, q, req.body, scoped ? t->second : login_, scoped, res);
}

void StandIn::route(const std::string& method, const std::vector<std::string>& s,
    const std::map<std::string, std::string>& q, const std::string& body, const std::string& who, bool scoped,
    httplib::Response& res) {
  auto arg = [&](const char* k) {
    auto it = q.find(k);
    return it == q.end() ? std::string() : it->second;
  };
  // Bodies of 1 MiB or more are not parsed and look like an empty object here; the blob route
  // reads the raw text instead. Broken JSON is treated as an empty object too, so the defaults
  // below apply.
  J in = body.size() < (1u << 20) ? J::parse(body, nullptr, false) : J::object();
  if (in.is_discarded()) in = J::object();
  const size_t n = s.size();

  if (n == 1 && s[0] == "bare") {
    res.status = 200;
    res.set_content(method == "GET" ? bare_ : "{}", "application/octet-stream");
    return;
  }
  // ---- device sign-in (the web host is this server too) ----
  if (method == "POST" && n == 3 && s[0] == "login" && s[1] == "device" && s[2] == "code")
    return reply(res, 200, device_start_.is_null() ? J::object() : device_start_);
  if (method == "POST" && n == 3 && s[0] == "login" && s[1] == "oauth" && s[2] == "access_token") {
    // This endpoint's body is read as a form, not as JSON.
    httplib::Params form;
    httplib::detail::parse_query_text(body, form);
    std::string code = form.count("device_code") ? form.find("device_code")->second : "";
    auto it = polls_.find(code);
    if (it == polls_.end() || it->second.empty()) return reply(res, 200, J{{"error", "bad_verification_code"}});
    J r = it->second.front();
    // The last reply stays in place and repeats: a script of "pending" then a token answers
    // pending once and the token on every later poll.
    if (it->second.size() > 1) it->second.pop_front();
    return reply(res, 200, r);
  }
  // A true result means the response is already filled in.
  if (route_people(method, s, in, who, scoped, res)) return;
  if (n == 2 && s[0] == "user" && s[1] == "repos") {
    if (method == "POST") {
      std::string name = in.value("name", "");
      std::string key = lower(who + "/" + name);
      if (repos_.count(key)) return reply(res, 422, J{{"message", "name already exists on this account"}});
      Repo r;
      r.owner = who;
      r.name = name;
      r.is_private = in.value("private", false);
      if (in.value("auto_init", false)) {
        std::string tree = put_tree({{"README.md", put_blob("# " + name + "\n")}});
        r.refs["main"] = put_commit(tree, {}, "Initial commit");
      }
      repos_[key] = r;
      return reply(res, 201, J{{"name", name}, {"owner", {{"login", who}}}, {"private", r.is_private}});
    }
    // A missing or zero value becomes 1, so without per_page a page holds a single entry. With
    // per_page 30, page 2 covers indexes 30 to 59.
    size_t per = std::max(1, std::atoi(arg("per_page").c_str()));
    size_t page = std::max(1, std::atoi(arg("page").c_str()));
    J out = J::array();
    // Pages through what set_listing() gave; repositories created by POST do not join this list.
    for (size_t i = (page - 1) * per; i < listing_.size() && i < page * per; ++i) out.push_back(listing_[i]);
    return reply(res, 200, out);
  }
  if (n < 3 || s[0] != "repos") return not_found(res);

  // ---- one repository ----
  auto rit = repos_.find(lower(s[1] + "/" + s[2]));
  if (rit == repos_.end()) return not_found(res);
  Repo& r = rit->second;
  std::string key = rit->first;
  const Rights can = rights(r, who, scoped);
  // A repository the caller may not see gets the same 404 as one that does not exist.
  if (!can.see) return not_found(res);
  if (n == 3 && method == "GET")
    return reply(res, 200,
        J{{"name", r.name}, {"private", r.is_private}, {"default_branch", r.default_branch},
            {"owner", {{"login", r.owner}, {"type", r.owner_type}}},
            {"permissions", {{"push", can.push}, {"admin", can.admin}}}});
  const std::string& what = s[3];
  // Writes to git objects, refs and pulls need push.
  const bool writes = method != "GET" && (what == "git" || (what == "pulls" && n == 4));
  if (writes && !can.push) return reply(res, 403, J{{"message", "Resource not accessible by integration"}});
  if (what == "topics" && method == "PUT") {
    // The list sent replaces the old one, and entries that are not strings are skipped.
    r.topics.clear();
    if (in.contains("names") && in["names"].is_array())
      for (const auto& t : in["names"])
        if (t.is_string()) r.topics.push_back(t.get<std::string>());
    return reply(res, 200, J{{"names", r.topics}});
  }
  if (what == "git" && n >= 5) {
    const std::string& kind = s[4];
    if (kind == "ref" && n == 7 && s[5] == "heads" && method == "GET") {
      const std::string& branch = s[6];
      // Checked before the refs, so an existing branch is hidden as well: with k at 2, the first
      // two reads get 404 and the third finds it.
      if (auto u = unseen_.find(branch); u != unseen_.end() && u->second > 0) {
        --u->second;
        return not_found(res);
      }
      if (r.refs.empty()) return reply(res, 409, J{{"message", "Git Repository is empty."}});
      auto it = r.refs.find(branch);
      if (it == r.refs.end()) return not_found(res);
      return reply(res, 200, J{{"ref", "refs/heads/" + branch}, {"object", {{"sha", it->second}, {"type", "commit"}}}});
    }
    if (kind == "refs" && n == 5 && method == "POST") {
      std::string ref = in.value("ref", ""), sha = in.value("sha", "");
      if (ref.rfind("refs/heads/", 0) != 0 || !commits_.count(sha))
        return reply(res, 422, J{{"message", "Invalid request."}});
      // 11 is the length of "refs/heads/", tested just above: "refs/heads/main" leaves "main".
      std::string branch = ref.substr(11);
      if (r.refs.count(branch)) return reply(res, 422, J{{"message", "Reference already exists"}});
      r.refs[branch] = sha;
      return reply(res, 201, J{{"ref", ref}, {"object", {{"sha", sha}}}});
    }
    if (kind == "refs" && n == 7 && s[5] == "heads" && method == "PATCH") {
      const std::string& branch = s[6];
      std::string sha = in.value("sha", "");
      bool force = in.value("force", false);
      auto it = r.refs.find(branch);
      if (it == r.refs.end() || !commits_.count(sha))
        return reply(res, 422, J{{"message", "Reference does not exist"}});
      // Unless forced, the current head must be an ancestor of the new commit or the same commit;
      // otherwise moving the branch would lose commits.
      if (!force && !descends(sha, it->second)) return reply(res, 422, J{{"message", "Update is not a fast forward"}});
      it->second = sha;
      return reply(res, 200, J{{"ref", "refs/heads/" + branch}, {"object", {{"sha", sha}}}});
    }
    if (kind == "commits" && n == 6 && method == "GET") {
      auto it = commits_.find(s[5]);
      if (it == commits_.end()) return not_found(res);
      J parents = J::array();
      for (const auto& p : it->second.parents) parents.push_back(J{{"sha", p}});
      return reply(res, 200,
          J{{"sha", s[5]}, {"tree", {{"sha", it->second.tree}}}, {"parents", parents},
              {"message", it->second.message}});
    }
    if (kind == "commits" && n == 5 && method == "POST") {
      std::string tree = in.value("tree", "");
      // Objects must be made in order: the tree before the commit, and the commit before a ref can
      // point to it.
      if (!trees_.count(tree)) return reply(res, 422, J{{"message", "Tree SHA does not exist"}});
      std::vector<std::string> parents;
      if (in.contains("parents") && in["parents"].is_array())
        for (const auto& p : in["parents"]) parents.push_back(p.get<std::string>());
      std::string id = put_commit(tree, parents, in.value("message", ""));
      commits_[id].author = who;
      return reply(res, 201, J{{"sha", id}, {"tree", {{"sha", tree}}}});
    }
    if (kind == "blobs" && n == 5 && method == "POST") {
      auto content = blob_content(body);
      if (!content) return reply(res, 422, J{{"message", "bad blob"}});
      return reply(res, 201, J{{"sha", put_blob(*content)}});
    }
    if (kind == "blobs" && n == 6 && method == "GET") {
      auto it = blobs_.find(s[5]);
      if (it == blobs_.end()) return not_found(res);
      return reply_content(res, J{{"sha", s[5]}, {"size", it->second.size()}, {"encoding", "base64"}}, it->second);
    }
    if (kind == "trees" && n == 5 && method == "POST") {
      std::map<std::string, std::string> flat;
      if (in.contains("base_tree") && in["base_tree"].is_string()) {
        auto it = trees_.find(in["base_tree"].get<std::string>());
        if (it == trees_.end()) return reply(res, 422, J{{"message", "base_tree is not a tree"}});
        // With base_tree the entries are laid over its files; without it the new tree holds only
        // the entries sent.
        flat = it->second;
      }
      for (const auto& e : in.value("tree", J::array())) flat[e.value("path", "")] = e.value("sha", "");
      return reply(res, 201, J{{"sha", put_tree(flat)}});
    }
    if (kind == "trees" && n == 6 && method == "GET") {
      if (r.refs.empty()) return reply(res, 409, J{{"message", "Git Repository is empty."}});
      auto t = resolve_tree(r, s[5]);
      if (!t) return not_found(res);
      J entries = J::array();
      std::set<std::string> dirs;
      for (const auto& [p, sha] : trees_[*t]) {
        // The stored list holds only files, so folders are derived from their paths, each reported
        // once before its first file: "a/b/c.txt" gives "a", "a/b", then the file. The listing
        // covers all levels whatever the query asks.
        for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
          if (dirs.insert(p.substr(0, slash)).second)
            entries.push_back(J{{"path", p.substr(0, slash)}, {"mode", "040000"}, {"type", "tree"}, {"sha", "0"}});
        entries.push_back(
            J{{"path", p}, {"mode", "100644"}, {"type", "blob"}, {"sha", sha}, {"size", blobs_[sha].size()}});
      }
      return reply(res, 200, J{{"sha", *t}, {"tree", entries}, {"truncated", false}});
    }
    return not_found(res);
  }
  if (what == "contents" && method == "GET") {
    std::string p = join(s, 4);
    std::string ref = q.count("ref") ? arg("ref") : r.default_branch;
    if (r.refs.empty()) return not_found(res);
    auto c = resolve_commit(r, ref);
    if (!c) return not_found(res);
    const auto& flat = trees_[commits_[*c].tree];
    if (auto f = flat.find(p); f != flat.end()) {
      const std::string& content = blobs_[f->second];
      // At the limit or above, the reply carries no bytes, so a client has to fetch them through
      // the blob route by the sha.
      bool large = content.size() >= large_from_;
      J meta{{"type", "file"}, {"encoding", large ? "none" : "base64"}, {"size", content.size()},
          {"name", p.substr(p.rfind('/') + 1)}, {"path", p}, {"sha", f->second}};
      if (large) {
        meta["content"] = "";
        return reply(res, 200, meta);
      }
      return reply_content(res, meta, content);
    }
    J list = J::array();
    std::set<std::string> dirs;
    // The slash keeps "doc" from matching "docs/x". For the root the prefix is empty and every
    // path matches.
    std::string prefix = p.empty() ? "" : p + "/";
    for (const auto& [fp, sha] : flat) {
      if (fp.rfind(prefix, 0) != 0) continue;
      std::string rest = fp.substr(prefix.size());
      size_t slash = rest.find('/');
      // No slash left means a direct child; otherwise the first part is a folder, listed once.
      // Under "a", "a/x.txt" gives the file x.txt and "a/b/y.txt" the folder b.
      if (slash == std::string::npos)
        list.push_back(J{{"type", "file"}, {"name", rest}, {"path", fp}, {"sha", sha}, {"size", blobs_[sha].size()}});
      else if (dirs.insert(rest.substr(0, slash)).second)
        list.push_back(J{{"type", "dir"}, {"name", rest.substr(0, slash)}, {"path", prefix + rest.substr(0, slash)}});
    }
    // Folders exist only through their files, so an empty list means there is nothing at that
    // path.
    if (list.empty()) return not_found(res);
    return reply(res, 200, list);
  }
  if (what == "branches" && method == "GET") {
    J out = J::array();
    for (const auto& [b, sha] : r.refs) {
      // Stops at 100 branches and offers no further page.
      if (out.size() >= 100) break;
      out.push_back(J{{"name", b}, {"commit", {{"sha", sha}}}});
    }
    return reply(res, 200, out);
  }
  if (what == "commits" && method == "GET" && n == 5) {
    if (!commits_.count(s[4])) return not_found(res);
    return reply(res, 200, rest_commit(s[4]));
  }
  if (what == "commits" && method == "GET" && n == 4) {
    if (r.refs.empty()) return reply(res, 409, J{{"message", "Git Repository is empty."}});
    auto c = resolve_commit(r, q.count("sha") ? arg("sha") : r.default_branch);
    if (!c) return not_found(res);
    size_t per = std::max(1, std::atoi(arg("per_page").c_str()));
    size_t page = std::max(1, std::atoi(arg("page").c_str()));
    std::vector<std::string> chain;
    // Follows first parents only, so commits that came in through the second parent of a merge are
    // not listed.
    for (std::optional<std::string> at = c; at;) {
      chain.push_back(*at);
      const auto& ps = commits_[*at].parents;
      at = ps.empty() ? std::nullopt : std::optional<std::string>(ps[0]);
    }
    J out = J::array();
    for (size_t i = (page - 1) * per; i < chain.size() && i < page * per; ++i) out.push_back(rest_commit(chain[i]));
    return reply(res, 200, out);
  }
  if (what == "pulls") {
    auto& list = pulls_[key];
    auto pr_json = [&](const Pull& p) {
      return J{{"number", p.number}, {"title", p.title}, {"state", p.open ? "open" : "closed"},
          {"head", {{"ref", p.head}}}, {"base", {{"ref", p.base}}}, {"user", {{"login", p.user}}},
          {"mergeable", p.mergeable}, {"created_at", p.created}, {"body", p.body}};
    };
    if (n == 4 && method == "GET") {
      J out = J::array();
      for (const auto& p : list)
        if (p.open && out.size() < 30) out.push_back(pr_json(p));
      return reply(res, 200, out);
    }
    if (n == 4 && method == "POST") {
      Pull p;
      // Taken before the check below, so a refused pull still uses up a number.
      p.number = next_pull_++;
      p.title = in.value("title", "");
      p.head = in.value("head", "");
      p.base = in.value("base", "");
      p.body = in.value("body", "");
      p.user = who;
      p.created = "2026-01-01T00:00:" + std::string(p.number < 10 ? "0" : "") + std::to_string(p.number % 60) + "Z";
      auto h = resolve_tree(r, p.head), b = resolve_tree(r, p.base);
      // Trees are compared rather than commits: two branches with different histories but the same
      // files have nothing to merge.
      if (!h || !b || *h == *b) return reply(res, 422, J{{"message", "Validation Failed"}});
      list.push_back(p);
      return reply(res, 201, pr_json(p));
    }
    uint64_t num = n >= 5 ? std::strtoull(s[4].c_str(), nullptr, 10) : 0;
    auto it = std::find_if(list.begin(), list.end(), [&](const Pull& p) { return p.number == num; });
    if (it == list.end()) return not_found(res);
    if (n == 5 && method == "GET") return reply(res, 200, pr_json(*it));
    if (n == 5 && method == "PATCH") {
      // Only "closed" has an effect; with any other state the pull is returned unchanged.
      if (in.value("state", "") == "closed") it->open = false;
      return reply(res, 200, pr_json(*it));
    }
    if (n == 6 && s[5] == "merge" && method == "PUT") {
      // A merge commit on the base with the head's tree, as GitHub makes one
      // (a pull set up without a head branch is only closed).
      it->open = false;
      auto h = resolve_commit(r, it->head);
      if (!h) return reply(res, 200, J{{"merged", true}});
      std::vector<std::string> parents;
      // The base goes first, so the commit listing, which follows first parents, stays on the
      // base's own history. If the base has no commit, the head is the only parent.
      if (auto b = resolve_commit(r, it->base)) parents.push_back(*b);
      parents.push_back(*h);
      std::string m = put_commit(commits_[*h].tree, parents, "Merge pull request #" + std::to_string(it->number));
      // Moves the base branch to the merge, or creates it if it was missing.
      r.refs[it->base] = m;
      return reply(res, 200, J{{"sha", m}, {"merged", true}});
    }
    if (n == 6 && s[5] == "reviews" && method == "GET") return reply(res, 200, J(it->reviews));
    if (n == 6 && s[5] == "reviews" && method == "POST") {
      std::string ev = in.value("event", "");
      // Any event other than APPROVE is recorded as a request for changes.
      it->reviews.push_back(J{{"user", {{"login", who}}}, {"state", ev == "APPROVE" ? "APPROVED" : "CHANGES_REQUESTED"},
          {"body", in.value("body", "")}});
      return reply(res, 200, it->reviews.back());
    }
    return not_found(res);
  }
  // The comment is acknowledged but not stored, and the issue number is not checked.
  if (what == "issues" && n == 6 && s[5] == "comments" && method == "POST") return reply(res, 201, J{{"id", 1}});
  not_found(res);
}

}  // namespace fake_github
