// Mirror folder: its names and paths, writing a table's CSV copy, and the seven commands.
#include "organise/mirror.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "import_export/csv_export.hpp"
#include "import_export/workbook_file.hpp"
#include "platform/opener/opener.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Keeps CSV copies of tables under a chosen folder, with one subfolder per workspace and one file
// per table. Workspace and table names pass through safe_filename before they become path parts,
// and each CSV is written by mirror_export, which leaves out sensitive columns. Commands read or
// change the folder in the account store first and do the database work once that lock's scope has
// ended. Setting a folder fills it at once: the calling window's workspace through its open
// database, the others through read connections.
constexpr size_t kMaxNameBytes = 255;
constexpr const char* kBusy = "Storage is busy — try again.";

// The text cut to at most `max` bytes, never inside a character.
std::string cut_bytes(std::string s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte to go, and it exists because s is longer than max. With max 4, "abcé"
  // has 5 bytes and s[4] is the second byte of "é", so n steps back to 3 and "abc" is left.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

// Only the runs at the two ends go; dots inside stay. Text made of dots alone gives an empty
// string, because b stops at a.
std::string trim_dots(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == '.') ++a;
  while (b > a && s[b - 1] == '.') --b;
  return s.substr(a, b - a);
}

// A folder of just "/" becomes empty text. That still works because both callers add a "/"
// straight after, so the result stays absolute.
std::string strip_trailing_separators(std::string s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

// A file (or a link) at the path is removed; a link is never written through.
void drop_link(const fs::path& path) {
  struct stat st;
  // lstat looks at the link itself; stat would follow it and S_ISLNK could not be true. A regular
  // file is left for the CSV writer, and a missing path needs nothing.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace

std::optional<std::string> mirror_dir(kelvra::AppState& state) {
  try {
    auto s = state.store.lock();
    // Blank text counts as no folder. Other text is returned as stored, untrimmed.
    if (!s->mirror_dir || kelvra::trim_ws(*s->mirror_dir).empty()) return std::nullopt;
    return s->mirror_dir;
  } catch (const UserError&) {
    return std::nullopt;
  }
}

std::string safe_filename(const std::string& name) {
  std::u32string out;
  // Works on code points rather than bytes, so a character of several bytes becomes a single "_"
  // and letters outside ASCII can stay. "a/b" gives "a_b".
  for (char32_t c : kelvra::code_points(name)) {
    bool keep = kelvra::is_alnum_cp(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    out.push_back(keep ? c : U'_');
  }
  // White space goes first so that the dots behind it are reached, and again afterwards because
  // removing dots can uncover more: " .. plan. " becomes ".. plan.", then " plan", then "plan".
  std::string s = kelvra::trim_ws(trim_dots(kelvra::trim_ws(kelvra::utf8_of(out))));
  if (s.empty()) return "table";
  // Longer names are refused by the file system.
  return kelvra::trim_ws(cut_bytes(s, kMaxNameBytes));
}

std::string mirror_csv_name(const std::string& table) {
  std::string s = safe_filename(table);
  std::string low = kelvra::lower_text(s);
  // The test uses the lower-cased copy, so "Sales.CSV" also loses its ending and becomes
  // "Sales.csv" rather than "Sales.CSV.csv".
  if (low.size() >= 4 && low.compare(low.size() - 4, 4, ".csv") == 0) {
    // Dots left in front of the ending go too: "Sales..csv" is cut to "Sales.", then to "Sales".
    s.resize(s.size() - 4);
    while (!s.empty() && s.back() == '.') s.pop_back();
    s = kelvra::trim_ws(s);
  }
  // Taking the ending off can leave nothing: ". .csv" comes out of safe_filename as ".csv", is cut
  // to empty text and ends as "table.csv".
  if (s.empty()) s = "table";
  // The four bytes held back are for ".csv": at most 251 + 4 = 255.
  return kelvra::trim_ws(cut_bytes(s, kMaxNameBytes - 4)) + ".csv";
}

fs::path ws_mirror_folder(const std::string& dir, const std::string& workspace) {
  return fs::path(strip_trailing_separators(dir) + "/Kelvra Workspaces/" + safe_filename(workspace));
}

// The file is named after the table's current name, not its id, so a renamed table gets a new
// path. The file under the old name stays until mirror_forget is called with that name.
fs::path mirror_path(DbInner& db, const std::string& id, const fs::path& folder) {
  const Dataset& d = db.datasets[db.idx(id)];
  return fs::path(strip_trailing_separators(folder.native()) + "/" + mirror_csv_name(d.info.name));
}

void mirror_export(duck::Connection& c, const DatasetInfo& info, const std::string& tbl, const fs::path& path) {
  // Columns are taken out of a copy. From mirror_csv, info is the live entry in db.datasets, which
  // must keep them.
  DatasetInfo shown = info;
  // Looked up before the file's place is touched, so if this throws, an existing copy is still
  // there.
  const auto hidden = sensitive_columns_from(c, info.name);
  std::erase_if(shown.columns, [&](const ColumnInfo& col) { return hidden.count(col.name) != 0; });
  drop_link(path);
  vx_export_csv(c, shown, tbl, path);
}

fs::path mirror_csv(DbInner& db, const std::string& id, const fs::path& folder) {
  // Worked out before the folder is made, so an unknown id throws without leaving an empty folder
  // behind.
  fs::path path = mirror_path(db, id, folder);
  std::error_code ec;
  // A folder that already exists is no error, so this can run before each write.
  fs::create_directories(folder, ec);
  if (ec) throw UserError("Can't write to the mirror folder: " + ec.message());
  const Dataset& d = db.datasets[db.idx(id)];
  mirror_export(db.c(), d.info, d.tbl, path);
  return path;
}

namespace {

const dispatch::Register r_status{{.name = "mirror_status",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      try {
        auto s = c.state.store.lock();
        return Json{{"dir", s->mirror_dir ? Json(*s->mirror_dir) : Json(nullptr)}, {"onboarded", s->mirror_onboarded}};
      } catch (const UserError&) {
        // A store that can't be used still gets an answer instead of an error: no folder, and
        // onboarded as true.
        return Json{{"dir", nullptr}, {"onboarded", true}};
      }
    }}};

// Changes the account's store and saves it; a poisoned store is busy.
template <class F>
void change_store(kelvra::AppState& state, F&& body) {
  fs::path file = state.store_path();
  try {
    auto s = state.store.lock();
    // Runs with the store locked, so the body must not lock it again.
    body(*s);
    // Saved before the lock is released, so the file is written from the state the body left.
    s->save(file);
  } catch (const UserError& e) {
    // The poisoned state is told apart only by its message text. Other user errors, also those
    // thrown by the body, pass through unchanged.
    if (std::string(e.what()) == kelvra::kPoisoned) throw UserError(kBusy);
    throw;
  }
}

const dispatch::Register r_set_dir{{.name = "mirror_set_dir",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("dir")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const std::string dir = kelvra::trim_ws(c.args.get<std::string>("dir"));
      // A relative folder would depend on where the program was started.
      if (dir.empty() || !fs::path(dir).is_absolute()) throw UserError("Please choose a folder.");
      std::error_code ec;
      // Made before the setting is stored, so a folder that can't be created is never saved as the
      // mirror.
      fs::create_directories(dir, ec);
      if (ec) throw UserError("Can't use that folder: " + ec.message());
      std::vector<kelvra::WorkspaceRef> list;
      std::string here;
      change_store(c.state, [&](kelvra::AppStore& s) {
        s.mirror_dir = dir;
        s.mirror_onboarded = true;
        // Copied so that the slow CSV writing below runs without the store lock.
        list = s.workspaces;
        // Takes the current workspace from the store already locked here.
        here = c.state.here_ws_given(s.current);
      });
      uint64_t written = 0;
      for (const auto& w : list) {
        if (w.id != here) continue;
        const fs::path folder = ws_mirror_folder(dir, w.name);
        with_here(c, [&](DbInner& db) {
          for (const auto& d : db.datasets) {
            if (d.info.kind != "data") continue;
            try {
              mirror_csv(db, d.info.id, folder);
              ++written;
            } catch (const std::exception&) {
              // One table that can't be written doesn't stop the others; the count says.
            }
          }
          return Json(nullptr);
        });
      }
      const fs::path account = c.state.data_dir();
      for (const auto& w : list) {
        if (w.id == here) continue;
        // Other workspaces are read straight from their files in the account folder. One that
        // gives no connection is skipped and adds nothing to the count.
        auto rc = c.state.read_conn(w.id, account / w.file);
        if (!rc) continue;
        const fs::path folder = ws_mirror_folder(dir, w.name);
        // Each call sets ec afresh, so a failure for one workspace doesn't skip the next.
        fs::create_directories(folder, ec);
        if (ec) continue;
        for (const auto& [info, tbl] : vx_read_tables(rc->conn())) {
          try {
            mirror_export(rc->conn(), info, tbl, folder / mirror_csv_name(info.name));
            ++written;
          } catch (const std::exception&) {
          }
        }
      }
      // The number of files written over all workspaces; tables that failed are missing from it.
      return written;
    }}};

const dispatch::Register r_skip{{.name = "mirror_skip",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      change_store(c.state, [](kelvra::AppStore& s) { s.mirror_onboarded = true; });
      return nullptr;
    }}};

const dispatch::Register r_clear{{.name = "mirror_clear",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Only the setting goes. CSV files already written stay on disk, and the onboarded mark is
      // kept.
      change_store(c.state, [](kelvra::AppStore& s) { s.mirror_dir.reset(); });
      return nullptr;
    }}};

const dispatch::Register r_table{{.name = "mirror_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto dir = mirror_dir(c.state);
      // With mirroring off this is a quiet no-op, so callers needn't ask first.
      if (!dir) return nullptr;
      const fs::path folder = ws_mirror_folder(*dir, c.state.current_ws_name());
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) {
        mirror_csv(db, id, folder);
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_forget{{.name = "mirror_forget",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto dir = mirror_dir(c.state);
      if (!dir) return nullptr;
      // Built the same way as when the file was written. The name is not looked up among the
      // tables, so this also works after the table is gone or renamed.
      const fs::path file =
          ws_mirror_folder(*dir, c.state.current_ws_name()) / mirror_csv_name(c.args.get<std::string>("name"));
      struct stat st;
      // Only a file (or a link, not what it points at) goes; never a folder.
      if (::lstat(file.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) ::unlink(file.c_str());
      return nullptr;
    }}};

const dispatch::Register r_reveal{{.name = "reveal_table_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState | dispatch::kApp,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto dir = mirror_dir(c.state);
      // Here a missing folder is an error, unlike in mirror_table, because there is nothing to
      // show.
      if (!dir) throw UserError("NO_MIRROR");
      const fs::path folder = ws_mirror_folder(*dir, c.state.current_ws_name());
      const auto& id = c.args.get<std::string>("id");
      fs::path path = with_db(c.state.db_here(), [&](DbInner& db) {
        fs::path p = mirror_path(db, id, folder);
        struct stat st;
        // Only a missing file is written. An existing one is shown as it is, even if the table has
        // changed since.
        if (::lstat(p.c_str(), &st) != 0) mirror_csv(db, id, folder);
        return p;
      });
      std::error_code ec;
      fs::path abs = fs::absolute(path, ec);
      // Called after the database work is done. If the absolute path can't be worked out, the path
      // as built is used.
      if (auto why = platform::reveal_path(ec ? path : abs))
        throw UserError("Couldn't open the file location: " + *why);
      return nullptr;
    }}};

}  // namespace

}  // namespace db
