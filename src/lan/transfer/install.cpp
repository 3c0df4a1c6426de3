// Rebuilding a received copy where its statements can reach nothing outside its table folder, then installing it.
#include "lan/transfer/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "db/folders.hpp"
#include "db/model.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "import_export/backup.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer/table_definition.hpp"
#include "store/app_state.hpp"
#include "store/workspace_cmds.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/json_answer.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Used for testing how a statement begins. It changes ASCII letters in a copy, and the statement
// itself stays as received.
std::string upper_after_space(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  std::string out = s.substr(i);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A statement from the other computer runs only when it is exactly one statement.
size_t statements_in(duck::Connection& c, const std::string& sql) {
  // Extracting parses without running anything and gives 0 when the text doesn't parse. The
  // extracted handle must be destroyed in that case too.
  duckdb_extracted_statements st = nullptr;
  idx_t n = duckdb_extract_statements(c.raw(), sql.c_str(), &st);
  duckdb_destroy_extracted(&st);
  return static_cast<size_t>(n);
}

// Accepts a plain file directly under "t/": "t/x.parquet" passes, while "t/a/b.parquet" fails on
// its slash and "t/.parquet" on its leading dot. lan_rebuild relies on this when it joins the name
// to the table folder.
bool table_file_ok(const Json& f) {
  if (!f.is_string()) return false;
  const std::string& s = f.get_ref<const std::string&>();
  if (s.rfind("t/", 0) != 0) return false;
  std::string rest = s.substr(2);
  if (rest.empty() || rest[0] == '.') return false;
  if (rest.find_first_of(std::string_view("/:\\\0", 4)) != std::string::npos) return false;
  const std::string ext = ".parquet";
  return rest.size() > ext.size() && rest.compare(rest.size() - ext.size(), ext.size(), ext) == 0;
}

// o must be a JSON object; lan_rebuild replaces other entries with an empty one first.
std::string text_or(const Json& o, const char* key, const std::string& dflt) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : dflt;
}

std::string sys_text(int e) { return std::strerror(e); }

// The engine's own words go to the log; the user gets the step's sentence.
void failed_with(const char* step, const std::exception& e) {
  std::cerr << "[kelvra] rebuilding a received workspace, " << step << ": " << e.what() << "\n";
}

// Moves a file without replacing anything: rename when it can, else an exclusive copy.
void move_no_replace(const fs::path& from, const fs::path& to) {
  // RENAME_NOREPLACE tests and renames in one step, so a file appearing meanwhile isn't
  // overwritten. Failures other than EEXIST, such as crossing file systems, go on to the copy.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int why = errno;
  if (why == EEXIST) throw UserError("Couldn't put the workspace in place: " + sys_text(why));
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw UserError("Couldn't put the workspace in place: " + sys_text(errno));
  // O_EXCL keeps the no-replace rule for the copy, and 0600 gives access to this user alone.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    // Saved first, because close may change errno.
    int e = errno;
    ::close(in);
    throw UserError("Couldn't put the workspace in place: " + sys_text(e));
  }
  char buf[1 << 16];
  int err = 0;
  while (true) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    // write may take fewer bytes than asked: if 40000 of 65536 go out, the next round starts at
    // 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      done += w;
    }
    if (err) break;
  }
  // The source is removed at the end, so the copy must have reached the disk first; otherwise a
  // crash could lose both.
  if (!err && ::fsync(out) != 0) err = errno;
  ::close(in);
  // A write error can surface as late as close. The first error is the one reported.
  if (::close(out) != 0 && !err) err = errno;
  // Removes the partial copy and leaves the source in place.
  if (err) {
    ::unlink(to.c_str());
    throw UserError("Couldn't put the workspace in place: " + sys_text(err));
  }
  ::unlink(from.c_str());
}

void make_parents(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  if (ec) throw UserError(ec.message());
}

// Compares without regard to ASCII case, so "sales" clashes with "Sales".
bool name_taken(const std::vector<kelvra::WorkspaceRef>& list, const std::string& name) {
  for (const auto& w : list)
    if (kelvra::ascii_ieq(w.name, name)) return true;
  return false;
}

// A folder nobody has on disk, marked or not: an unmarked one may hold somebody's files.
std::string free_folder(const std::string& name, const std::string& id, const fs::path& parent) {
  std::string base = db::folder_name_for(name, id, parent);
  std::error_code ec;
  if (!fs::exists(parent / base, ec)) return base;
  // Numbering starts at 2, as in "Sales", "Sales 2", "Sales 3". After 999 the workspace id is
  // added instead.
  for (int i = 2; i < 1000; ++i) {
    std::string cand = base + " " + std::to_string(i);
    if (!fs::exists(parent / cand, ec)) return cand;
  }
  return base + " (" + id + ")";
}

}  // namespace

namespace db {

// Makes folder/db from schema.json and the Parquet files in t. The order matters: the fence goes
// up before any received statement runs, tables are filled before indexes are built, and the
// checkpoint comes last. Failures throw UserError with a sentence for the user.
void lan_rebuild(const fs::path& folder) {
  std::string text;
  {
    std::ifstream f(folder / "schema.json", std::ios::binary);
    if (!f) throw UserError(sys_text(errno ? errno : ENOENT));
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  Json schema;
  try {
    // Bounded: a layout is three levels deep, and the other computer wrote it.
    schema = kelvra::parse_answer(text);
  } catch (const kelvra::JsonError&) {
    throw UserError("The workspace's layout didn't read: it is nested deeper or holds more than any layout does.");
  } catch (const std::exception&) {
    throw UserError("The workspace's layout didn't read: it isn't JSON.");
  }
  fs::path dbfile = folder / "db";
  std::error_code ec;
  // Opening an existing file would continue that database, so a leftover is removed to start from
  // an empty one.
  fs::remove(dbfile, ec);
  std::unique_ptr<duck::Database> database;
  std::unique_ptr<duck::Connection> con;
  try {
    database = std::make_unique<duck::Database>(kelvra::path_text(dbfile));
    con = std::make_unique<duck::Connection>(*database);
  } catch (const duck::Error& e) {
    failed_with("opening the new database", e);
    throw UserError("Couldn't make a database for the workspace here.");
  }
  // Absolute, because the same path goes into the allowed list and into read_parquet below.
  fs::path tdir = fs::absolute(folder / "t");
  try {
    // The allowed folder is named while external access is still on, as the engine refuses to
    // change it afterwards. Locking comes last, so no later statement can loosen either setting.
    con->exec("SET allowed_directories = [" + sql_str(kelvra::path_text(tdir) + "/") +
              "]; SET enable_external_access = false; SET lock_configuration = true;");
  } catch (const duck::Error& e) {
    failed_with("fencing", e);
    throw UserError("Couldn't fence off the rebuild, so nothing of the workspace was made.");
  }
  // Must live as long as the two references below, which bind to it when a list is missing or
  // isn't an array.
  const Json none = Json::array();
  const Json& tables =
      schema.is_object() && schema.contains("tables") && schema["tables"].is_array() ? schema["tables"] : none;
  const Json& indexes =
      schema.is_object() && schema.contains("indexes") && schema["indexes"].is_array() ? schema["indexes"] : none;
  for (const Json& t : tables) {
    // An entry that isn't an object becomes an empty one, which then fails the file check.
    const Json entry = t.is_object() ? t : Json::object();
    std::string sch = text_or(entry, "schema", "main");
    std::string name = text_or(entry, "name", "");
    std::string sql = text_or(entry, "sql", "");
    auto file = entry.find("file");
    if (file == entry.end() || !table_file_ok(*file))
      throw UserError("The workspace named a table file this device won't read.");
    // The engine takes statements as C text: a NUL would cut one short.
    if (name.empty() || sch.empty() || name.find('\0') != std::string::npos || sch.find('\0') != std::string::npos)
      throw UserError("The workspace named a table this device won't make.");
    // What runs is the definition returned in made, not the received sql. An empty result refuses
    // the whole workspace.
    std::optional<std::string> made;
    if (upper_after_space(sql).rfind("CREATE TABLE", 0) == 0) made = plain_table_definition(sql, sch, name);
    if (!made) throw UserError("The workspace's table \u201c" + name + "\u201d didn't come with a table definition.");
    if (sch != "main") {
      try {
        con->exec("CREATE SCHEMA IF NOT EXISTS " + qident(sch) + ";");
      } catch (const std::exception& e) {
        failed_with("making a schema", e);
        throw UserError("Couldn't make the schema \u201c" + sch + "\u201d of the workspace.");
      }
    }
    try {
      con->exec(*made);
    } catch (const duck::Error& e) {
      failed_with("making a table", e);
      throw UserError("Couldn't make the table \u201c" + name +
                      "\u201d: the layout names it twice, or gives it columns this device can't make.");
    }
    // Drops the leading "t/": "t/x.parquet" is read as x.parquet in the table folder.
    fs::path pq = tdir / file->get<std::string>().substr(2);
    try {
      // SELECT * fills columns by position, so the file's column order must match the
      // definition's.
      con->exec("INSERT INTO " + qident(sch) + "." + qident(name) + " SELECT * FROM read_parquet(" +
                sql_str(kelvra::path_text(pq)) + ");");
    } catch (const duck::Error& e) {
      failed_with("filling a table", e);
      throw UserError(
          "Couldn't fill the table \u201c" + name + "\u201d: its data file doesn't read, or doesn't fit its columns.");
    }
  }
  // Indexes are optional, unlike tables: an entry that isn't text, isn't a CREATE INDEX, or fails
  // to run is passed over.
  for (const Json& x : indexes) {
    if (!x.is_string()) continue;
    const std::string& sql = x.get_ref<const std::string&>();
    std::string up = upper_after_space(sql);
    if (up.rfind("CREATE INDEX", 0) != 0 && up.rfind("CREATE UNIQUE INDEX", 0) != 0) continue;
    // The prefix test sees just the beginning: "CREATE INDEX ...; DROP TABLE x" would pass it, but
    // it counts as two statements and is skipped.
    if (sql.find('\0') != std::string::npos || statements_in(*con, sql) != 1) continue;
    try {
      con->exec(sql);
    } catch (const duck::Error&) {
      // a copy without that index is still the whole copy
    }
  }
  // The copy is a new workspace here: it must not file its audit under the sender's install.
  try {
    // Not each workspace has this table, and deleting from a missing one would fail the rebuild,
    // so its presence is checked first.
    auto r = con->query(
        "SELECT count(*) FROM duckdb_tables() WHERE database_name = current_database() AND schema_name = 'main' "
        "AND table_name = '__kv'");
    if (r.rows() && r.i64(0, 0) > 0) con->query("DELETE FROM main.__kv WHERE k = ?", {std::string("install_id")});
    // Writes pending changes from the log into the database file, because lan_install moves "db"
    // alone.
    con->exec("CHECKPOINT;");
  } catch (const std::exception& e) {
    failed_with("writing the database", e);
    throw UserError("Couldn't write the workspace's database here. Is the disk full?");
  }
}

// Holds the store's lock from choosing the id to saving the list, so no other install can take the
// same id or name in between. Returns the id and the name chosen.
std::pair<std::string, std::string> lan_install(
    kelvra::AppState& state, const std::string& name, const std::string& peer_name, const fs::path& folder) {
  fs::path dir = state.data_dir();
  std::optional<kelvra::Guarded<kelvra::AppStore>::Lock> lock;
  try {
    lock.emplace(state.store.lock());
  } catch (const UserError&) {
    throw UserError("poisoned lock: another task failed inside");
  }
  kelvra::AppStore& store = **lock;
  auto [id, file] = next_workspace_id(store, dir);
  std::string base = kelvra::trim_ws(name);
  if (base.empty()) base = "Workspace";
  std::string chosen = base;
  // A second "Sales" from Laptop becomes "Sales (from Laptop)"; if that is taken too,
  // vx_dedupe_ws_name picks the name.
  if (name_taken(store.workspaces, base)) {
    chosen = base + " (from " + peer_name + ")";
    if (name_taken(store.workspaces, chosen)) chosen = vx_dedupe_ws_name(store.workspaces, chosen);
  }
  fs::path dest = dir / file;
  make_parents(dest);
  move_no_replace(folder / "db", dest);
  std::error_code ec;
  if (fs::is_directory(folder / "files", ec)) {
    fs::path wsdir = dir / "workspaces";
    fs::path target_dir = wsdir / free_folder(chosen, id, wsdir);
    write_marker(target_dir, id);
    LanFiles files;
    // The files are gathered before the first move, so moving them doesn't disturb the walk.
    lan_walk(folder / "files", "", files);
    for (const auto& [rel, path] : files) {
      fs::path target = target_dir / "Attached files" / fs::path(rel);
      make_parents(target);
      move_no_replace(path, target);
    }
  }
  // Listed after the database and attached files are in place, so a failed move doesn't leave an
  // entry pointing at a missing file.
  store.workspaces.push_back(kelvra::WorkspaceRef{id, chosen, file});
  store.save(dir / "app.json");
  return {id, chosen};
}

}  // namespace db

namespace lan_send {

// Records come back in file order, oldest first, which candidates relies on. A missing file, or
// one malformed record, gives an empty list instead of a partial one.
std::vector<Origin> origins(kelvra::AppState& state) {
  std::ifstream f(state.data_dir() / "lan-origins.json", std::ios::binary);
  if (!f) return {};
  std::ostringstream ss;
  ss << f.rdbuf();
  std::vector<Origin> out;
  try {
    Json j = Json::parse(ss.str());
    if (!j.is_array()) return {};
    for (const Json& o : j) {
      if (!o.is_object()) return {};
      auto get = [&](const char* k) -> std::string {
        auto it = o.find(k);
        if (it == o.end() || !it->is_string()) throw std::runtime_error("missing");
        return it->get<std::string>();
      };
      out.push_back({get("local"), get("root_device"), get("root_ws")});
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// A workspace without a record counts as its own root on this device.
std::pair<std::string, std::string> root_of(kelvra::AppState& state, const std::string& ws, const std::string& own_id) {
  for (const auto& o : origins(state))
    if (o.local == ws) return {o.root_device, o.root_ws};
  return {own_id, ws};
}

void add_origin(kelvra::AppState& state, const Origin& o) {
  // Two bring workers finishing together must not drop each other's record.
  static auto* m = new std::mutex;
  // Held from reading through writing, since the file is replaced as a whole.
  std::lock_guard<std::mutex> g(*m);
  auto list = origins(state);
  // Removes an older record of the same local id, then appends, so each id stands once and the
  // newest record is last.
  std::erase_if(list, [&](const Origin& x) { return x.local == o.local; });
  list.push_back(o);
  Json arr = Json::array();
  for (const auto& x : list) {
    Json r = Json::object();
    r["local"] = x.local;
    r["root_device"] = x.root_device;
    r["root_ws"] = x.root_ws;
    arr.push_back(std::move(r));
  }
  (void)lan_pair::write_whole(state.data_dir() / "lan-origins.json", arr.dump());
}

}  // namespace lan_send
