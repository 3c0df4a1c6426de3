// Reading from GitHub: one file, a snapshot, heads, branches, commits, history, blob ids, audit and recovery files.
#include <cstring>

#include "github/gh.hpp"
#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Gives "" alike for a non-object, a missing key and a value that isn't a string. Where missing
// and empty must be told apart, callers test child(...).is_string() first.
std::string text_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// A miss returns a reference to one shared null, so lookups can be chained: child(child(j,
// "object"), "sha") is null when either step is absent. A hit points into j, so j must outlive the
// reference.
const Json& child(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

// The size test comes first because size() is unsigned: for a text shorter than the tail the
// subtraction would wrap around.
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- a contents or blob reply, read without putting its Base64 into a JSON tree ----

size_t skip_ws(const std::string& t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) ++i;
  return i;
}

// The index just past the string that opens at i (t[i] == '"'), or npos.
size_t string_end(const std::string& t, size_t i) {
  // Base64 holds no quote, so memchr crosses a large "content" in one call instead of a loop over
  // its characters.
  const char* p = t.data();
  size_t j = i + 1;
  for (;;) {
    const void* q = std::memchr(p + j, '"', t.size() - j);
    if (!q) return std::string::npos;
    size_t k = static_cast<const char*>(q) - p;
    // Counts the backslashes straight before the quote, going back no further than the string's
    // first character. An even count means they escape one another and the quote closes the
    // string; an odd count means the quote itself is escaped. So a\\" ends here, while a\" sends
    // the search on.
    size_t bs = 0;
    while (k - bs > i + 1 && p[k - bs - 1] == '\\') ++bs;
    if (bs % 2 == 0) return k + 1;
    j = k + 1;
  }
}

// The index just past the value that starts at i, or npos.
size_t value_end(const std::string& t, size_t i) {
  if (i >= t.size()) return std::string::npos;
  if (t[i] == '"') return string_end(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // One depth serves both kinds of bracket, and whether they pair up is not checked here. The
    // caller needs just the end of the value; gh::parse reads the text itself later.
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      // Strings are jumped whole, so a bracket inside one, as in {"a":"}"}, doesn't change the
      // depth.
      if (c == '"') {
        i = string_end(t, i);
        if (i == std::string::npos) return i;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return std::string::npos;
  }
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  // A number, true, false or null stops before the comma or bracket that follows it. If the text
  // runs out first, the answer is t.size(), not npos.
  return i;
}

struct ContentsReply {
  Json rest;                           // the reply with "content" set to null
  std::optional<std::string> content;  // the JSON text of "content" when it is a string, escapes undone
};

// Takes the text between the quotes, without them. Handles the short escapes itself, above all the
// \n that GitHub puts between lines of Base64, and passes the whole text to the JSON reader on
// meeting another kind.
std::string unescape(std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // A backslash at the very end gives '\0', which matches none of the escapes below, so that
    // text goes to the JSON reader too.
    char e = i + 1 < raw.size() ? raw[i + 1] : '\0';
    if (e == 'n' || e == 'r' || e == '/' || e == '\\' || e == '"') {
      out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
      // Steps over the escape letter; the loop's own ++i steps over the backslash.
      ++i;
      continue;
    }
    // Anything else (\u escapes) is not Base64: let the JSON reader say what it is.
    return Json::parse("\"" + std::string(raw) + "\"").get<std::string>();
  }
  return out;
}

// Walks the top-level keys by hand until it meets a string "content", cuts that out and parses
// what is left. Anything unexpected on the way, or no such key, breaks out to the plain parse of
// the whole text at the end, so the walk needs no error handling of its own.
ContentsReply read_contents(const std::string& t) {
  size_t i = skip_ws(t, 0);
  if (i < t.size() && t[i] == '{') {
    ++i;
    for (;;) {
      i = skip_ws(t, i);
      if (i >= t.size() || t[i] != '"') break;
      size_t ke = string_end(t, i);
      if (ke == std::string::npos) break;
      // i is at the opening quote and ke just past the closing one, so the key is ke - i - 2 long.
      // In {"size":5} i is 1 and ke is 7, which gives 4. The key is compared as written: one spelt
      // with escapes doesn't match and is left to the plain parse.
      std::string_view key(t.data() + i + 1, ke - i - 2);
      i = skip_ws(t, ke);
      if (i >= t.size() || t[i] != ':') break;
      i = skip_ws(t, i + 1);
      size_t ve = value_end(t, i);
      if (ve == std::string::npos) break;
      if (key == "content" && t[i] == '"') {
        ContentsReply out;
        // Putting null in the value's place keeps the commas and colons valid:
        // {"content":"QQ==","size":1} becomes {"content":null,"size":1}.
        std::string rest = t.substr(0, i) + "null" + t.substr(ve);
        out.rest = gh::parse(rest);
        try {
          out.content = unescape(std::string_view(t.data() + i + 1, ve - i - 2));
        } catch (const std::exception&) {
          gh::unreadable(t);
        }
        return out;
      }
      i = skip_ws(t, ve);
      if (i < t.size() && t[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
  }
  ContentsReply out;
  out.rest = gh::parse(t);
  // Reached by replies the walk gave up on and by those without a string "content". A null or
  // missing one leaves out.content unset, which contents_text tells apart from an empty string.
  if (auto c = child(out.rest, "content"); c.is_string()) out.content = c.get<std::string>();
  return out;
}

// Missing, negative, fractional and non-number sizes come out as 0, which contents_text takes as
// no reason to fetch the blob.
uint64_t size_of(const Json& j) {
  const Json& s = child(j, "size");
  if (s.is_number_unsigned()) return s.get<uint64_t>();
  if (s.is_number_integer() && s.get<int64_t>() > 0) return static_cast<uint64_t>(s.get<int64_t>());
  return 0;
}

// GitHub sends a null "author" when a commit's e-mail belongs to no account. The name written in
// the commit itself is used then, and "someone" when that is missing too.
std::string author_of(const Json& c) {
  const Json& a = child(c, "author");
  if (auto l = child(a, "login"); l.is_string()) return l.get<std::string>();
  if (auto n = child(child(child(c, "commit"), "author"), "name"); n.is_string()) return n.get<std::string>();
  return "someone";
}

std::string first_line(const std::string& m) {
  // Without a line break nl is npos and substr keeps the whole message. The '\r' is dropped only
  // where it belonged to a break, so "Fix\r\nMore" gives "Fix".
  size_t nl = m.find('\n');
  std::string s = m.substr(0, nl);
  if (nl != std::string::npos && !s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

sync::Commit commit_of(const Json& c) {
  sync::Commit out;
  out.id = text_at(c, "sha");
  const Json& parents = child(c, "parents");
  // A merge has several parents; the first is the branch that was merged into, so following it
  // stays on that branch. The first commit of a repository has none, and out.parent is left as it
  // was made.
  if (parents.is_array() && !parents.empty()) {
    if (auto s = child(parents[0], "sha"); s.is_string()) out.parent = s.get<std::string>();
  }
  out.author = author_of(c);
  out.date = text_at(child(child(c, "commit"), "author"), "date");
  out.message = first_line(text_at(child(c, "commit"), "message"));
  return out;
}

}  // namespace

std::optional<std::string> Gh::contents_text(const gh::Reply& r, const std::string& path) const {
  ContentsReply c = read_contents(r.text);
  const Json& enc = child(c.rest, "encoding");
  // GitHub answers for larger files with an empty content and an encoding other than base64;
  // either one makes the reply unreadable here. A missing encoding is taken as base64.
  bool readable = c.content && !c.content->empty() && !(enc.is_string() && enc.get<std::string>() != "base64");
  // The size tells a file too large for this reply from one that is really empty. An empty file
  // has size 0 and goes on to the last line without a second request.
  if (!readable && size_of(c.rest) > 0 && child(c.rest, "sha").is_string()) {
    // Large files come without their content: their blob holds it.
    gh::Reply b = get(repo_path() + "/git/blobs/" + http::segment(text_at(c.rest, "sha")));
    if (b.status != 200) throw UserError("read " + path + " (" + std::to_string(b.status) + ")");
    ContentsReply bc = read_contents(b.text);
    if (!bc.content) return std::string();
    return gh::as_text(gh::unbase64(*bc.content));
  }
  if (!c.content) return std::string();
  return gh::as_text(gh::unbase64(*c.content));
}

// Just a 404 means the file isn't there. Other failures throw, so that a refused or broken request
// isn't taken for a missing file.
std::optional<std::string> Gh::read_path_at(const std::string& path, const std::string& ref) const {
  std::string base = repo_path();
  gh::Reply r = get(base + "/contents/" + gh::path_segs(path) + "?ref=" + gh::ref_seg(ref));
  if (r.status == 404) return std::nullopt;
  if (r.status != 200) throw UserError("read " + path + " (" + std::to_string(r.status) + ")");
  return contents_text(r, path);
}

// The manifest is read first because it names the table files; without it there is no snapshot.
// Each file is a request of its own with the same ref, so a commit id ties them to one version,
// while a branch name is looked up anew each time.
std::optional<sync::Snapshot> Gh::read_snapshot(const std::string& ref) {
  auto manifest = read_path_at("kelvra/kelvra.json", ref);
  if (!manifest) return std::nullopt;
  Json m = gh::parse(*manifest);
  sync::Snapshot out;
  out.manifest = *manifest;
  const Json& tables = child(m, "tables");
  if (tables.is_array()) {
    for (const auto& t : tables) {
      if (!child(t, "file").is_string()) continue;
      std::string file = child(t, "file").get<std::string>();
      // Both tests run before the name becomes part of a path, so a repeated name or one that
      // plain_file_name turns down costs no request.
      if (out.files.count(file) || !sync::plain_file_name(file)) continue;  // a file named twice is read once
      // A file the version lacks stays out, so readers can tell it from an empty one.
      if (auto content = read_path_at("kelvra/tables/" + file, ref)) out.files[file] = std::move(*content);
    }
  }
  return out;
}

std::optional<std::string> Gh::head(const std::string& branch) {
  gh::Reply r = get(repo_path() + "/git/ref/heads/" + gh::ref_seg(branch));
  // 404 is a branch that doesn't exist, and 409 is GitHub's answer for a repository with no
  // commits yet. Both mean there is no head, not that reading failed.
  if (r.status == 404 || r.status == 409) return std::nullopt;
  if (r.status != 200) throw UserError("Couldn't read “" + branch + "” on GitHub (" + std::to_string(r.status) + ").");
  Json j = gh::parse(r.text);
  const Json& sha = child(child(j, "object"), "sha");
  if (!sha.is_string()) return std::nullopt;
  return sha.get<std::string>();
}

std::vector<std::pair<std::string, std::string>> Gh::list_branches() {
  // One request and no further pages, so the answer holds at most 100 branches.
  gh::Reply r = get(repo_path() + "/branches?per_page=100");
  if (r.status != 200) throw UserError("list branches (" + std::to_string(r.status) + ")");
  Json j = gh::parse(r.text);
  std::vector<std::pair<std::string, std::string>> out;
  if (!j.is_array()) return out;
  for (const auto& b : j) {
    if (!child(b, "name").is_string()) continue;
    // A branch without a readable commit id is still listed, with "" as its id.
    out.emplace_back(child(b, "name").get<std::string>(), text_at(child(b, "commit"), "sha"));
  }
  return out;
}

sync::CommitMeta Gh::commit_meta(const std::string& id) {
  gh::Reply r = get(repo_path() + "/commits/" + http::segment(id));
  if (r.status != 200) throw UserError("commit " + id + " (" + std::to_string(r.status) + ")");
  sync::Commit c = commit_of(gh::parse(r.text));
  return sync::CommitMeta{c.author, c.date, c.message};
}

// Gathers up to limit commits in the order GitHub lists them, page by page.
std::vector<sync::Commit> Gh::history(const std::string& ref, size_t limit) {
  std::vector<sync::Commit> out;
  if (limit == 0) return out;
  std::string base = repo_path();
  // The page size stays the same for the whole run, because GitHub counts pages in units of
  // per_page and a changed size would shift where a page starts. With a limit of 250 it is 100:
  // three pages are asked for, and 50 commits of the third are kept.
  size_t n = std::min<size_t>(100, limit);
  for (size_t page = 1;; ++page) {
    gh::Reply r = get(
        base + "/commits?sha=" + gh::ref_seg(ref) + "&per_page=" + std::to_string(n) + "&page=" + std::to_string(page));
    if (r.status == 404 || r.status == 409) return out;
    if (r.status != 200) throw UserError("Couldn't read the history on GitHub (" + std::to_string(r.status) + ").");
    Json j = gh::parse(r.text);
    // A reply that isn't a list counts as 0 commits, which is less than n and so ends the loop
    // below.
    size_t got = j.is_array() ? j.size() : 0;
    for (size_t k = 0; k < got && out.size() < limit; ++k) out.push_back(commit_of(j[k]));
    // A page that isn't full is the last one. When the history ends exactly on a full page, one
    // more request comes back empty and stops it here.
    if (got < n || out.size() >= limit) return out;
  }
}

// Maps each file's path to its Git blob id, which changes exactly when the content does, so
// versions can be compared without reading the files. No value means the ref wasn't found; an
// empty map means the reply listed no files.
std::optional<std::map<std::string, std::string>> Gh::file_hashes(const std::string& ref) {
  gh::Reply r = get(repo_path() + "/git/trees/" + gh::ref_seg(ref) + "?recursive=1");
  if (r.status == 404 || r.status == 409) return std::nullopt;
  if (r.status != 200) throw UserError("Couldn't read a back-up's files on GitHub (" + std::to_string(r.status) + ").");
  Json j = gh::parse(r.text);
  std::map<std::string, std::string> out;
  const Json& tree = child(j, "tree");
  if (!tree.is_array()) return out;
  for (const auto& e : tree) {
    // A recursive tree also lists folders ("tree") and submodules ("commit"); neither has file
    // content.
    if (text_at(e, "type") != "blob" || !child(e, "path").is_string() || !child(e, "sha").is_string()) continue;
    out[child(e, "path").get<std::string>()] = child(e, "sha").get<std::string>();
  }
  return out;
}

std::vector<sync::RepoFile> Gh::fetch_audit_files(const std::string& ref) {
  gh::Reply r = get(repo_path() + "/contents/.kelvra-audit?ref=" + gh::ref_seg(ref));
  std::vector<sync::RepoFile> out;
  if (r.status == 404) return out;
  if (r.status != 200) throw UserError("list .kelvra-audit (" + std::to_string(r.status) + ")");
  Json j = gh::parse(r.text);
  // GitHub answers with a list for a folder and with an object for a single file, so an object
  // here means .kelvra-audit isn't a folder.
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (text_at(e, "type") != "file" || !child(e, "path").is_string()) continue;
    std::string path = child(e, "path").get<std::string>();
    if (!ends_with(path, ".jsonl")) continue;
    // The listing carries no content, so each file is read on its own. One that answers 404 by
    // then is kept with empty text.
    out.push_back({path, read_path_at(path, ref).value_or("")});
  }
  return out;
}

std::vector<sync::RepoFile> Gh::fetch_recovery_files(const std::string& ref) {
  // The recursive tree is used because it reaches files in folders below recovery/, where a
  // contents listing shows one level.
  gh::Reply r = get(repo_path() + "/git/trees/" + gh::ref_seg(ref) + "?recursive=1");
  std::vector<sync::RepoFile> out;
  if (r.status == 404 || r.status == 409) return out;
  if (r.status != 200) throw UserError("tree " + std::to_string(r.status));
  Json j = gh::parse(r.text);
  const Json& tree = child(j, "tree");
  if (!tree.is_array()) return out;
  static constexpr std::string_view kRecovery = ".kelvra-audit/recovery/";
  for (const auto& e : tree) {
    if (text_at(e, "type") != "blob" || !child(e, "path").is_string()) continue;
    std::string path = child(e, "path").get<std::string>();
    // rfind with position 0 can match only at the start, so it is a prefix test.
    // ".kelvra-audit/recovery/a/b.json" passes; ".kelvra-audit/recovery.json" doesn't.
    if (path.rfind(kRecovery, 0) != 0 || !ends_with(path, ".json")) continue;
    out.push_back({path, read_path_at(path, ref).value_or("")});
  }
  return out;
}

}  // namespace db
