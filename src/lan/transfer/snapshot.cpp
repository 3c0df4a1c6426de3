// The sending side's snapshot of a workspace and the listing of this computer's workspaces.
#include "lan/transfer/snapshot.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "db/folders.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/transfer/kept_export.hpp"
#include "store/app_state.hpp"
#include "util/json_record.hpp"
#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

using kelvra::kPoisoned;

// Replaces whatever the path held. The flush comes before the second check because a full disk may
// only show once the buffered bytes go out, and the destructor would swallow that error. EIO
// supplies the text when errno is 0.
void write_whole(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw UserError(std::strerror(errno ? errno : EIO));
  f << text;
  f.flush();
  if (!f) throw UserError(std::strerror(errno ? errno : EIO));
}

// An absolute file is used as it stands; a relative one is taken below data_dir, so "a.db" under
// "/d" gives "/d/a.db".
fs::path resolve(const fs::path& data_dir, const std::string& file) {
  fs::path p(file);
  return p.is_absolute() ? p : data_dir / p;
}

// A file that is gone or can't be read counts as 0, so one bad entry doesn't stop a whole listing.
uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

}  // namespace

template <class V>
void fields(V& v, LanWorkspace& w) {
  v.out("id", w.id);
  v.out("name", w.name);
  v.out("bytes", w.bytes);
  v.out("files", w.files);
  v.out("file_bytes", w.file_bytes);
}
KELVRA_JSON_WRITER(LanWorkspace)

LanFiles lan_export(duck::Connection& con, const fs::path& folder) {
  std::error_code ec;
  // Creates folder itself as well, which schema.json needs later. A directory that already exists
  // is no error.
  fs::create_directories(folder / "t", ec);
  if (ec) throw UserError(ec.message());
  struct Table {
    std::string schema, name, sql;
  };
  std::vector<Table> tables;
  std::vector<std::string> indexes;
  try {
    // Attached databases, internal and temporary tables stay out. The ordering decides each
    // table's number below, and so its file name.
    auto r = con.query(
        "SELECT schema_name, table_name, sql FROM duckdb_tables() WHERE database_name = current_database() "
        "AND NOT internal AND NOT temporary ORDER BY schema_name, table_name");
    for (size_t i = 0; i < r.rows(); ++i) {
      // A row without a schema or name can't be addressed in COPY. Skipping it here, before
      // numbering, leaves no gaps in the file numbers.
      if (r.is_null(i, 0) || r.is_null(i, 1)) continue;
      tables.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
    }
    auto x = con.query("SELECT sql FROM duckdb_indexes() WHERE database_name = current_database() AND sql IS NOT NULL");
    for (size_t i = 0; i < x.rows(); ++i)
      if (!x.is_null(i, 0)) indexes.push_back(x.text(i, 0));
  } catch (const duck::Error& e) {
    throw UserError(e.what());
  }
  LanFiles out;
  Json list = Json::array();
  for (size_t n = 0; n < tables.size(); ++n) {
    const Table& t = tables[n];
    // Files are numbered, not named after the table, so a name with "/" in it or two names
    // differing only in case can't clash on disk. The third table becomes t/2.parquet.
    std::string rel = "t/" + std::to_string(n) + ".parquet";
    fs::path local = folder / "t" / (std::to_string(n) + ".parquet");
    try {
      // This computer's install id stays here: a copy that kept it would file its audit under ours.
      std::string only = t.schema == "main" && t.name == "__kv" ? " WHERE k <> 'install_id'" : "";
      con.exec("COPY (SELECT * FROM " + qident(t.schema) + "." + qident(t.name) + only + ") TO " +
               sql_str(kelvra::path_text(local)) + " (FORMAT parquet, COMPRESSION zstd);");
    } catch (const duck::Error& e) {
      throw UserError("Couldn't write out the table \u201c" + t.name + "\u201d: " + e.what());
    }
    Json entry = Json::object();
    entry["schema"] = t.schema;
    entry["name"] = t.name;
    entry["sql"] = t.sql;
    entry["file"] = rel;
    list.push_back(std::move(entry));
    out.emplace_back(rel, local);
  }
  Json schema = Json::object();
  schema["v"] = 1;
  schema["tables"] = std::move(list);
  schema["indexes"] = indexes;
  // Written after every COPY has succeeded, so the schema never lists a table whose file wasn't
  // made.
  write_whole(folder / "schema.json", schema.dump());
  // Goes to the front because LanFiles is in sending order: two tables give schema.json,
  // t/0.parquet, t/1.parquet.
  out.insert(out.begin(), {"schema.json", folder / "schema.json"});
  return out;
}

namespace {

// With KELVRA_LAN_TRACE naming a file: one line per copy made while the shown
// workspace was locked, how long the lock was held (the benchmark prints it).
void trace_hold(double ms) {
  const char* f = std::getenv("KELVRA_LAN_TRACE");
  if (!f || !*f) return;
  std::ofstream(f, std::ios::app) << "lock_hold_ms " << ms << "\n";
}

}  // namespace

std::pair<kelvra::WorkspaceRef, LanFiles> lan_with_ws(kelvra::AppState& state, const std::string& id,
    const std::function<LanFiles(duck::Connection&, const fs::path& db_file)>& work) {
  kelvra::WorkspaceRef ref;
  std::string shown;
  {
    // The store is locked for this lookup alone. The entry is copied into ref, so nothing below
    // points into the list after the lock goes.
    auto s = state.store.lock();
    auto it = std::find_if(s->workspaces.begin(), s->workspaces.end(), [&](const auto& w) { return w.id == id; });
    if (it == s->workspaces.end()) throw UserError("That workspace isn't on this device any more.");
    ref = *it;
    shown = state.here_ws_given(s->current);
  }
  if (shown == id) {
    kelvra::DbRef here = state.db_here();
    // Held in an optional so it can be released before the function ends. If work throws, the
    // destructor unlocks instead.
    std::optional<kelvra::Guarded<DbInner>::Lock> l;
    try {
      // Only the locking sits in the try, so a UserError from work keeps its own sentence and
      // isn't replaced by kPoisoned.
      l.emplace(here->lock());
    } catch (const UserError&) {
      throw UserError(kPoisoned);
    }
    const auto held = std::chrono::steady_clock::now();
    LanFiles files = work((**l).c(), resolve(state.data_dir(), ref.file));
    // Unlocks before the trace line is written, so opening that file doesn't lengthen the hold.
    l.reset();
    trace_hold(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - held).count());
    return {ref, std::move(files)};
  }
  const fs::path file = resolve(state.data_dir(), ref.file);
  // rc has to outlive the call to work, which runs on the connection it hands out.
  auto rc = state.read_conn(id, file);
  if (!rc) throw UserError("Couldn't open \u201c" + ref.name + "\u201d.");
  return {ref, work(rc->conn(), file)};
}

std::pair<kelvra::WorkspaceRef, LanFiles> lan_export_ws(
    kelvra::AppState& state, const std::string& id, const fs::path& folder) {
  return lan_with_ws(state, id, [&](duck::Connection& c, const fs::path&) { return lan_export(c, folder); });
}

std::pair<std::string, LanFiles> lan_snapshot(kelvra::AppState& state, const std::string& id, const fs::path& folder) {
  // The database part comes through lan_export_kept; the attached files are walked anew on each
  // call and follow it in the list.
  auto [ref, files] = lan_export_kept(state, id, folder);
  LanFiles more = lan_attachments(state, ref);
  files.insert(files.end(), more.begin(), more.end());
  return {ref.name, std::move(files)};
}

// "/d/workspaces/ab12.db" gives "ab12". An empty ref.file resolves to data_dir with a trailing
// separator, which has no filename, so the key is empty and callers skip the folder search.
std::string lan_key_of(const fs::path& data_dir, const kelvra::WorkspaceRef& ref) {
  fs::path p = resolve(data_dir, ref.file);
  if (!p.has_filename()) return "";
  return kelvra::path_text(p.stem());
}

// Matches the marker inside each folder, not the folder's name, so a renamed folder is still
// found. The first match wins. The returned path isn't checked to exist; lan_walk adds nothing for
// a missing one.
std::optional<fs::path> lan_folder_of(const fs::path& data_dir, const std::string& key) {
  std::error_code ec;
  fs::directory_iterator it(data_dir / "workspaces", ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // is_directory follows links, so the separate is_symlink test is what keeps linked folders
    // out.
    if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
    auto m = marker_in(it->path(), kWorkspaceMarker);
    if (m && *m == key) return it->path() / "Attached files";
  }
  return std::nullopt;
}

// Appends to out and recurses with the growing prefix: b.txt in folder a becomes "a/b.txt". An
// error ends the walk of that one folder and keeps what was already gathered.
void lan_walk(const fs::path& folder, const std::string& prefix, LanFiles& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code e2;
    // symlink_status describes the link itself, so a link is neither a directory nor a regular
    // file and falls through both branches below. That also rules out endless loops through links.
    auto st = it->symlink_status(e2);
    if (e2) continue;
    std::string name = kelvra::path_text(it->path().filename());
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    if (fs::is_directory(st)) lan_walk(it->path(), rel, out);
    else if (fs::is_regular_file(st)) out.emplace_back(rel, it->path());
  }
}

LanFiles lan_attachments(kelvra::AppState& state, const kelvra::WorkspaceRef& ref) {
  fs::path dir = state.data_dir();
  std::string key = lan_key_of(dir, ref);
  LanFiles out;
  if (key.empty()) return out;
  auto folder = lan_folder_of(dir, key);
  if (!folder) return out;
  lan_walk(*folder, "", out);
  // The prefix keeps attachments apart from the database part: an attached schema.json travels as
  // files/schema.json.
  for (auto& [rel, path] : out) rel = "files/" + rel;
  return out;
}

std::vector<LanWorkspace> lan_workspaces(kelvra::AppState& state) {
  std::vector<kelvra::WorkspaceRef> list;
  try {
    // Copies the list, so the size lookups and folder walks below run without the store lock.
    list = state.store.lock()->workspaces;
  } catch (const UserError&) {
    return {};
  }
  fs::path dir = state.data_dir();
  std::vector<LanWorkspace> out;
  for (const auto& w : list) {
    LanWorkspace l{w.id, w.name, size_or_zero(resolve(dir, w.file)), 0, 0};
    std::string key = lan_key_of(dir, w);
    if (auto folder = key.empty() ? std::nullopt : lan_folder_of(dir, key)) {
      LanFiles files;
      lan_walk(*folder, "", files);
      l.files = files.size();
      // A file that can't be measured still counts in files but adds 0 bytes.
      for (const auto& f : files) l.file_bytes += size_or_zero(f.second);
    }
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace db

namespace lan_send {

// The size is summed from the bytes hashed, not asked of the file system, so both values describe
// the same read. An empty file gives 0 and the hash of no bytes.
SizeHash size_and_hash(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw kelvra::UserError(std::strerror(errno ? errno : ENOENT));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw kelvra::UserError("SHA-256 is unavailable.");
  std::vector<char> buf(1 << 20);
  SizeHash out;
  while (true) {
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read is usually short and sets both eofbit and failbit, yet its bytes count. So
    // they are hashed first, then eof is tested, and only then is a failure an error. A 2.5 MiB
    // file is read as 1048576, 1048576 and 524288 bytes.
    auto got = f.gcount();
    if (got > 0) {
      EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(got));
      out.size += static_cast<uint64_t>(got);
    }
    if (f.eof()) break;
    if (!f) throw kelvra::UserError(std::strerror(errno ? errno : EIO));
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &len);
  out.sha256 = lan_pair::hex(lan_pair::view(md, len));
  return out;
}

}  // namespace lan_send
