// Pushing to GitHub: a new commit on the place's branch (creating repository and branch as needed), and onto a given commit.
#include "github/gh.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Copies the string out, so it may be used on a parsed reply that is gone by the end of the
// statement.
std::string text_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// The result points into j. With a temporary, as in child(gh::parse(...), "object"), it is valid
// only within the same full expression.
const Json& child(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

std::string st(uint16_t s) { return std::to_string(s); }

constexpr const char* kLookOnly = "You can look at this workspace but not change it on GitHub.";

// A 403 or 404 that means "no write access", not a rate limit.
bool refused(const gh::Reply& r) { return r.status == 404 || (r.status == 403 && !r.rate_limited); }

// Mode 100644 is Git's ordinary, non-executable file.
Json entry(const std::string& path, const std::string& sha) {
  return Json{{"path", path}, {"mode", "100644"}, {"type", "blob"}, {"sha", sha}};
}

}  // namespace

// Blobs, tree and commit are all created before the branch is moved to the commit in the last
// request. If a step before that fails, the branch still points at its old commit and only
// unreferenced objects are left behind.
std::string Gh::push(const std::vector<sync::RepoFile>& files, const std::string& message) {
  // A blank branch is "main", as the stored configuration reads it.
  const std::string branch = kelvra::trim_ws(config_.branch).empty() ? std::string("main") : config_.branch;
  const std::string base = repo_path();
  // GitHub reads a single ref under /git/ref/ but creates and updates under /git/refs/; the two
  // spellings are not interchangeable.
  const std::string ref_path = base + "/git/ref/heads/" + gh::ref_seg(branch);

  // 1–2. The repository, created in the token's own account when missing.
  gh::Reply check = get(base);
  if (check.status == 404) {
    // auto_init makes GitHub add a first commit. Without it the new repository would have no
    // branch, and the steps below would find neither a head nor a shared branch to start from.
    gh::Reply made = body("POST", "/user/repos",
        Json{{"name", config_.repo}, {"private", true}, {"auto_init", true}, {"description", "Kelvra back-up"}});
    if (made.status != 201)
      throw UserError("Could not create repo (" + st(made.status) + "): " + gh::short_text(made.text));
    try {
      body("PUT", base + "/topics", Json{{"names", Json::array({"kelvra-backup"})}});
    } catch (const UserError&) {
      // The topic only helps finding back-ups later.
    }
  } else if (check.status != 200) {
    throw UserError("repo check " + st(check.status));
  }

  // 3–4. The branch, made from the shared branch when missing.
  gh::Reply look = get(ref_path);
  if (look.status != 200) {
    // Read again because the repository may have been created a moment ago, and its default branch
    // is needed now.
    gh::Reply repo = get(base);
    if (repo.status != 200) throw UserError("repo " + st(repo.status));
    const Json about = gh::parse(repo.text);
    std::string dflt = child(about, "default_branch").is_string() ? text_at(about, "default_branch") : "main";
    // The missing branch is itself the default one, so there is no other branch to start it from.
    if (dflt == branch)
      throw UserError("“" + branch + "” has no commits yet to branch from. Push to it first, then use a work branch.");
    gh::Reply d = get(base + "/git/ref/heads/" + gh::ref_seg(dflt));
    if (d.status != 200) throw UserError("Couldn't read the shared branch “" + dflt + "” (" + st(d.status) + ").");
    std::string dhead = text_at(child(gh::parse(d.text), "object"), "sha");
    if (dhead.empty()) throw UserError("Couldn't find the latest commit on “" + dflt + "”.");
    gh::Reply made = body("POST", base + "/git/refs", Json{{"ref", "refs/heads/" + branch}, {"sha", dhead}});
    if (made.status == 201) {
      // GitHub may take a moment to show a new branch.
      for (int i = 0; i < 6; ++i) {
        // Tries up to six times with 400 ms after each miss, about 2.4 seconds of waiting. If the
        // branch still doesn't show, the head request below reports it.
        if (get(ref_path).status == 200) break;
        gh::sleep_for(std::chrono::milliseconds(400));
      }
    } else if (get(ref_path).status != 200) {
      // Reached only if the branch is still missing after the failed creation. If it exists by
      // now, for instance because another device made it, the push goes on with it.
      throw UserError("Couldn't create branch “" + branch + "” (" + st(made.status) + "): " +
                      gh::short_text(made.text) + " — your token may need write (Contents) access to this repo.");
    }
  }

  // 5–6. Head and base tree.
  gh::Reply h = get(ref_path);
  if (h.status != 200) throw UserError("ref " + st(h.status));
  // This one commit supplies both the base tree and the parent, so the new commit describes a
  // change to exactly what was read here.
  std::string head = text_at(child(gh::parse(h.text), "object"), "sha");
  gh::Reply hc = get(base + "/git/commits/" + http::segment(head));
  if (hc.status != 200) throw UserError("commit " + st(hc.status));
  std::string base_tree = text_at(child(gh::parse(hc.text), "tree"), "sha");

  // 7. Every file, whole.
  Json entries = Json::array();
  // Uploads every file without comparing, one request each; push_onto() is the one that skips
  // unchanged files.
  for (const auto& f : files) {
    gh::Reply b = raw("POST", base + "/git/blobs", gh::blob_body(f.content));
    // The first write: a reader is refused here, before any ref.
    if (refused(b)) throw UserError(kLookOnly);
    if (b.status != 200 && b.status != 201)
      throw UserError("blob " + st(b.status) + " (" + gh::short_text(b.text) + ")");
    entries.push_back(entry(f.path, text_at(gh::parse(b.text), "sha")));
  }

  // 8–10. Tree, commit, branch.
  gh::Reply t = body("POST", base + "/git/trees", Json{{"base_tree", base_tree}, {"tree", std::move(entries)}});
  // Because base_tree is given, paths that are not in entries stay as they were. A push therefore
  // adds or replaces files but does not delete any.
  if (t.status != 201) throw UserError("tree " + st(t.status) + " (" + gh::short_text(t.text) + ")");
  std::string tree = text_at(gh::parse(t.text), "sha");
  gh::Reply c =
      body("POST", base + "/git/commits", Json{{"message", message}, {"tree", tree}, {"parents", Json::array({head})}});
  if (c.status != 201) throw UserError("commit-create " + st(c.status) + " (" + gh::short_text(c.text) + ")");
  std::string commit = text_at(gh::parse(c.text), "sha");
  // No force is sent, so GitHub accepts only a fast-forward. If another commit reached the branch
  // after head was read, the update is refused and the error below is thrown.
  gh::Reply u = body("PATCH", base + "/git/refs/heads/" + gh::ref_seg(branch), Json{{"sha", commit}});
  if (u.status != 200) throw UserError("ref-update " + st(u.status) + " (" + gh::short_text(u.text) + ")");
  return commit;
}

// Builds the commit on a given version instead of the branch's current head, and creates no
// repository. The branch is looked at only at the end, where it is created or moved.
std::string Gh::push_onto(const std::vector<sync::RepoFile>& files, const std::string& message,
    const std::string& branch, const std::optional<std::string>& onto_opt, const std::optional<std::string>& also,
    bool force) {
  const std::string base = repo_path();
  const std::string onto = onto_opt.value_or("");

  gh::Reply oc = get(base + "/git/commits/" + http::segment(onto));
  if (oc.status != 200) throw UserError("Couldn't read the version to build on (" + st(oc.status) + ").");
  std::string base_tree = text_at(child(gh::parse(oc.text), "tree"), "sha");

  // An unreadable listing only means every file counts as changed.
  std::map<std::string, std::string> listed;
  // recursive=1 lists files in subfolders under their full paths, the form f.path is compared
  // with. A file missing from the list is uploaded again, which costs a request but gives the same
  // tree.
  gh::Reply ls = get(base + "/git/trees/" + http::segment(base_tree) + "?recursive=1");
  if (ls.status == 200) {
    const Json j = gh::parse(ls.text);
    const Json& tree = child(j, "tree");
    if (tree.is_array())
      for (const auto& e : tree)
        if (child(e, "path").is_string() && child(e, "sha").is_string())
          listed[child(e, "path").get<std::string>()] = child(e, "sha").get<std::string>();
  }

  Json entries = Json::array();
  for (const auto& f : files) {
    auto it = listed.find(f.path);
    // Equal blob ids mean equal bytes, so the file is already in base_tree. If one of 30 tables
    // changed, one blob is sent instead of 30.
    if (it != listed.end() && it->second == gh::git_blob_id(f.content)) continue;
    gh::Reply b = raw("POST", base + "/git/blobs", gh::blob_body(f.content));
    // The first write: a reader is refused here, before any ref.
    if (refused(b)) throw UserError(kLookOnly);
    if (b.status != 200 && b.status != 201)
      throw UserError("blob " + st(b.status) + " (" + gh::short_text(b.text) + ")");
    entries.push_back(entry(f.path, text_at(gh::parse(b.text), "sha")));
  }

  // When nothing differs, the base tree is reused and no tree request is made. The commit is still
  // created, which matters when it joins two lines of history through also.
  std::string tree = base_tree;
  if (!entries.empty()) {
    gh::Reply t = body("POST", base + "/git/trees", Json{{"base_tree", base_tree}, {"tree", std::move(entries)}});
    if (t.status != 201) throw UserError("tree " + st(t.status) + " (" + gh::short_text(t.text) + ")");
    tree = text_at(gh::parse(t.text), "sha");
  }

  // onto stays the first parent, the line the commit continues; also becomes the second and makes
  // it a merge. An empty or identical also is dropped, so the same parent isn't listed twice.
  Json parents = Json::array({onto});
  if (also && !also->empty() && *also != onto) parents.push_back(*also);
  gh::Reply c = body("POST", base + "/git/commits", Json{{"message", message}, {"tree", tree}, {"parents", parents}});
  if (c.status != 201) throw UserError("commit-create " + st(c.status) + " (" + gh::short_text(c.text) + ")");
  std::string commit = text_at(gh::parse(c.text), "sha");

  // A branch that doesn't exist yet is created straight at the new commit, so there is no old
  // position to protect.
  if (!head(branch)) {
    gh::Reply m = body("POST", base + "/git/refs", Json{{"ref", "refs/heads/" + branch}, {"sha", commit}});
    if (refused(m)) throw UserError(kLookOnly);
    if (m.status == 201) return commit;
    // The branch appeared between the check above and this request. The bare word "MOVED" stands
    // apart from the readable sentences used for other failures, so keep its spelling.
    if (m.status == 422 && !force) throw UserError("MOVED");
    throw UserError("Couldn't make “" + branch + "” (" + st(m.status) + "): " + gh::short_text(m.text));
  }
  // With force false, GitHub answers 422 if the branch holds commits that the new one does not
  // descend from, and that becomes "MOVED". With force true the branch is moved regardless, and a
  // 422 is reported as an ordinary error.
  gh::Reply u = body("PATCH", base + "/git/refs/heads/" + gh::ref_seg(branch), Json{{"sha", commit}, {"force", force}});
  if (refused(u)) throw UserError(kLookOnly);
  if (u.status == 200) return commit;
  if (u.status == 422 && !force) throw UserError("MOVED");
  throw UserError("ref-update " + st(u.status) + " (" + gh::short_text(u.text) + ")");
}

}  // namespace db
