// Attaching files to rows: copying them in, the stored list, reading, opening and removing them.
#include "organise/attachments.hpp"
#include "organise/hooks.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>

#include "db/db_inner.hpp"
#include "db/folders.hpp"
#include "dispatch/command.hpp"
#include "platform/opener/opener.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"
#include "util/private_files.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// The whole list lives as one JSON text under this key, so a changed key would make every stored
// list look missing.
constexpr const char* kKey = "attachments";
constexpr const char* kWhat = "attachments";

// Shared by copy_in and attachments_bring_back. With the process id it keeps the hidden part names
// apart, both between threads here and between two running processes.
std::atomic<uint64_t> part_seq{0};

std::string no_such(const std::string& id) { return "There's no attachment called “" + id + "”."; }

// An id is used as a path only when it is one plain name.
bool plain_name(const std::string& id) {
  // "." and ".." hold no separator, so the search below would let them through, yet joined to the
  // folder they name a directory.
  if (id.empty() || id == "." || id == "..") return false;
  // The length 3 is needed: without it the literal would end at its NUL, and an id with a NUL
  // inside would pass and then be cut short in a system call.
  return id.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// For callers that will save the list again. Unlike attachments(), it doesn't turn an unreadable
// list into an empty one, because saving that would wipe the stored records. The handler has no
// value to return, so it counts on set_aside_unreadable throwing.
Attachments for_change(DbInner& db) {
  auto text = setting_for_change(db, kKey, kWhat);
  if (!text) return {};
  try {
    return read_attachments_text(*text);
  } catch (const std::exception&) {
    set_aside_unreadable(db, kKey, kWhat, *text);
  }
}

std::string by_whom(DbInner& db) {
  // A name of blanks alone counts as no name, and the account's email is used in its place.
  std::string name = kelvra::trim_ws(db.identity_name);
  return name.empty() ? db.account_email : name;
}

// The last component of a path as text, trailing separators ignored.
std::string last_component(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "/home/x/pic.png/" has lost its last slash by now and gives "pic.png". A lone "/" is kept by
  // the loop above and gives an empty string here.
  auto cut = p.find_last_of('/');
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// Copies all of `in` to `out`; the errno of a failure, or 0.
int copy_fd(int in, int out) {
  bool fallback = false;
  for (;;) {
    // Null offsets make the call use and advance both descriptors' own positions. That is what
    // lets the loop go on after a partial copy, and lets the fallback below carry on from where
    // this stopped.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors say the kernel or file system can't do this kind of copy for the pair, not that
    // the data is bad, so plain reads and writes are tried. Others, such as ENOSPC, go back to the
    // caller.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) {
      fallback = true;
      break;
    }
    return errno;
  }
  if (!fallback) return 0;
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than asked: with n at 1000 and 600 written, the next round
    // sends the 400 left, starting at offset 600.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

// Moves tmp to dest unless dest exists; false with EEXIST when it does.
bool move_no_replace(const fs::path& tmp, const fs::path& dest) {
  // The kernel checks and renames in one step, so a file that appears at dest at the last moment
  // is still not replaced. An exists() test before a plain rename would leave a gap.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL and ENOSYS mean that the flag or the call isn't supported here. Any other errno, EEXIST
  // included, is left as it is for the caller to read.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A hard link also fails with EEXIST when dest exists, so the promise not to replace holds on
  // this path too. Once it is made, both names reach the same file and the hidden one can go.
  if (::link(tmp.c_str(), dest.c_str()) != 0) return false;
  ::unlink(tmp.c_str());
  return true;
}

// A number is used up even if the copy it was taken for fails, so gaps between ids are normal.
uint64_t next_seq(DbInner& db) {
  ++db.seq;
  db.try_set_kv("seq", std::to_string(db.seq));
  return db.seq;
}

// Copies the source into the folder under a fresh "a{n}-{name}" and answers
// that id. The copy goes to a hidden name first, so a failed copy leaves
// nothing, and it never replaces a file already there.
std::string copy_in(DbInner& db, const std::string& src, const fs::path& folder, const std::string& name) {
  uint64_t n = next_seq(db);
  auto fail = [](int e) { return UserError("Can't copy the file in: " + kelvra::errno_words(e)); };
  // The sweep comes before this call makes its own part file, so it can't take that one away.
  sweep_attachment_parts(folder);
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw fail(errno);
  fs::path tmp;
  int out = -1;
  for (int tries = 0; out < 0; ++tries) {
    tmp = folder / (".part-" + std::to_string(::getpid()) + "-" + std::to_string(part_seq.fetch_add(1)));
    // 0666 before the umask, as any new file: a copy is never made executable.
    out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL refuses a name already in use, and the next round tries another with a higher
    // part_seq. Only EEXIST is retried, and after about a hundred tries it is reported like other
    // errors.
    if (out < 0 && (errno != EEXIST || tries > 100)) {
      int e = errno;
      ::close(in);
      throw fail(e);
    }
  }
  int e = copy_fd(in, out);
  ::close(in);
  // A write error may show up only at close, so its result counts as well. An earlier error from
  // the copy is kept, as it is nearer the cause.
  if (::close(out) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(tmp.c_str());
    throw fail(e);
  }
  // The number may be taken on disk, for instance by a file attachments_bring_back wrote under its
  // old id. If "a7-plan.pdf" exists, the next number gives "a8-plan.pdf". The data isn't copied
  // again; only the final name changes.
  for (int tries = 0;; ++tries) {
    std::string id = "a" + std::to_string(n) + "-" + name;
    if (move_no_replace(tmp, folder / id)) return id;
    // Saved at once, because the unlink below can overwrite errno.
    int err = errno;
    if (err != EEXIST || tries > 1000) {
      ::unlink(tmp.c_str());
      throw fail(err);
    }
    n = next_seq(db);
  }
}

const Attachment* find(const Attachments& list, const std::string& id) {
  for (const auto& a : list.items)
    if (a.id == id) return &a;
  return nullptr;
}

// The record and its file, looked up under the lock; the file's folder must exist.
struct Found {
  Attachment rec;
  fs::path folder;
  fs::path file;
};

// Works from the records and doesn't look at the disk: the file may be gone or be something else,
// so callers check it themselves before use.
Found locate(DbInner& db, const std::string& id) {
  Attachments list = attachments(db);
  const Attachment* a = find(list, id);
  // The id comes from the command's caller and is about to become a path. It has to be in the list
  // and be one plain name; either failure gives the same message.
  if (!a || !plain_name(id)) throw UserError(no_such(id));
  auto dir = db.workspace_dir();
  if (!dir) throw UserError("This workspace has nowhere to keep files.");
  fs::path folder = *dir / kAttachedFolder;
  return Found{*a, folder, folder / id};
}

// Also decides what attach_read will show: an empty answer means not a picture. "Photo.JPG" gives
// "image/jpeg", "notes.pdf" gives an empty string.
std::string media_type(const std::string& name) {
  std::string ext = file_kind(name);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  static const std::map<std::string, std::string> types = {{"png", "image/png"}, {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"}, {"svg", "image/svg+xml"}};
  auto it = types.find(ext);
  return it == types.end() ? std::string() : it->second;
}

}  // namespace

template <class V>
void fields(V& v, Attachment& a) {
  // These names are the JSON keys of the stored list, so renaming one changes what lists already
  // saved would have to contain.
  v.req("id", a.id);
  v.req("table", a.table);
  v.req("row", a.row);
  v.req("name", a.name);
  v.req("bytes", a.bytes);
  v.req("kind", a.kind);
  v.req("added", a.added);
  v.req("by", a.by);
}
KELVRA_JSON_RECORD(Attachment)

template <class V>
void fields(V& v, Attachments& a) {
  v.req("items", a.items);
}
KELVRA_JSON_RECORD(Attachments)

Attachments read_attachments_text(const std::string& text) {
  return kelvra::read_as<Attachments>(kelvra::parse_strict(text));
}

// For looking only. A failed read and an empty list look the same here, so a result of this must
// not be changed and saved; for_change is for that.
Attachments attachments(DbInner& db) {
  auto got = db.get_kv_checked(kKey);
  if (!got.present()) return {};
  try {
    return read_attachments_text(got.text);
  } catch (const std::exception&) {
    return {};
  }
}

// The whole list is written each time, so it must come from a read made in the same hold on the
// database, or records added in between are lost.
void save_attachments(DbInner& db, const Attachments& a) { db.set_kv(kKey, kelvra::dump(Json(a))); }

std::string utc_date(int64_t secs) {
  if (secs < 0) secs = 0;
  // 86400 gives "1970-01-02". tm_year counts from 1900 and tm_mon from 0, which is why both are
  // adjusted when printed.
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // Three ints of at most 11 characters, two dashes and the terminator come to 36, so the text
  // always fits.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string file_kind(const std::string& path) {
  std::string last = last_component(path);
  auto dot = last.find_last_of('.');
  // ".profile" has its dot at 0 and counts as having no extension. "a.tar.GZ" gives "gz", and
  // "name." gives an empty string through the substr below.
  if (dot == std::string::npos || dot == 0) return {};
  return kelvra::lower_text(kelvra::lossy_utf8(last.substr(dot + 1)));
}

std::vector<Attachment> attach_add(
    DbInner& db, const std::string& table, const std::string& row, const std::vector<std::string>& paths) {
  std::vector<Attachment> out;
  if (paths.empty()) return out;
  // The trimmed text is what gets stored, and attach_list trims its row in the same way, so " 12 "
  // and "12" are one row there.
  const std::string row_text = kelvra::trim_ws(row);
  if (kelvra::trim_ws(table).empty() || row_text.empty()) throw UserError("An attachment has to belong to a row.");
  // A record under a name no table has would be reached by nothing, so the file is refused before it is copied.
  const auto owner =
      std::find_if(db.datasets.begin(), db.datasets.end(), [&](const auto& d) { return d.info.name == table; });
  if (owner == db.datasets.end())
    throw UserError("There's no table called \u201c" + table + "\u201d in this workspace, so nothing was attached.");
  const std::string dsid = owner->info.id;
  // A list that can't be read is refused before any file is copied.
  for_change(db);
  for (const auto& src : paths) {
    auto dir = db.workspace_dir();
    if (!dir) throw UserError("This workspace is in memory, so there's nowhere to keep a file.");
    const fs::path folder = *dir / kAttachedFolder;
    struct stat st;
    // stat follows links, so attaching a link copies the file it points to.
    if (::stat(src.c_str(), &st) != 0) throw UserError("Can't read " + src + ": " + kelvra::errno_words(errno));
    // Refuses folders and also pipes, whose opening in copy_in could wait without end.
    if (!S_ISREG(st.st_mode)) throw UserError(src + " isn't a file.");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw UserError("Can't make " + kelvra::path_text(folder) + ": " + ec.message());
    kelvra::private_dir(folder);
    if (db.db_path && !marker_in(*dir, kWorkspaceMarker)) write_marker(*dir, folder_key(*db.db_path));
    const std::string name = safe_file_name(kelvra::lossy_utf8(last_component(src)));
    Attachment a;
    a.id = copy_in(db, src, folder, name);
    a.table = table;
    a.row = row_text;
    a.name = name;
    a.bytes = static_cast<uint64_t>(st.st_size);
    a.kind = file_kind(src);
    a.added = utc_date(static_cast<int64_t>(std::time(nullptr)));
    a.by = by_whom(db);
    try {
      // Read again for each file, since the round before has just saved a longer list.
      Attachments list = for_change(db);
      // A copy, not a move: the handler below still needs a.id, and the record goes into the
      // result afterwards.
      list.items.push_back(a);
      save_attachments(db, list);
    } catch (...) {
      // Not recorded: the copy would only be an orphan.
      ::unlink((folder / a.id).c_str());
      throw;
    }
    out.push_back(std::move(a));
  }
  std::string names;
  for (const auto& a : out) names += (names.empty() ? "" : ", ") + a.name;
  // One entry for the whole call: a.png and b.pdf on row 12 give "12 · a.png, b.pdf".
  db.audit_full(dsid, table, "Attached a file", row_text + " · " + names, std::nullopt, std::nullopt, std::nullopt);
  return out;
}

void attachments_follow_table_rename(DbInner& db, const std::string& old, const std::string& fresh) {
  if (old == fresh) return;
  try {
    KvRead got = db.get_kv_checked(kKey);
    if (!got.present()) return;
    // Parsed directly, not through for_change: an unreadable text throws to the handler below,
    // which only logs it, so the stored text stays and the rename isn't stopped.
    Attachments list = read_attachments_text(got.text);
    bool any = false;
    for (auto& a : list.items)
      if (a.table == old) {
        a.table = fresh;
        any = true;
      }
    if (any) save_attachments(db, list);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] attachments not moved to the renamed table: %s\n", e.what());
  }
}

void attachments_bring_back(DbInner& db, const std::string& records, const std::map<std::string, std::string>& tables,
    const std::map<std::string, std::string>& files) {
  try {
    const Attachments in = read_attachments_text(records);
    KvRead got = db.get_kv_checked(kKey);
    // A failed read isn't the same as no list. Going on with an empty one would replace the stored
    // records at the save below.
    if (got.failed()) return;
    Attachments list = got.present() ? read_attachments_text(got.text) : Attachments{};
    auto dir = db.workspace_dir();
    if (!dir) return;
    const fs::path folder = *dir / kAttachedFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return;
    if (db.db_path && !marker_in(*dir, kWorkspaceMarker)) write_marker(*dir, folder_key(*db.db_path));
    bool any = false;
    for (Attachment a : in.items) {
      auto t = tables.find(a.table);
      auto f = files.find(a.id);
      // Since list grows as records are added, find also skips a second record with the same id
      // within the back-up itself.
      if (t == tables.end() || f == files.end() || !plain_name(a.id) || find(list, a.id)) continue;
      const fs::path tmp =
          folder / (".part-" + std::to_string(::getpid()) + "-" + std::to_string(part_seq.fetch_add(1)));
      int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (out < 0) continue;
      bool ok = true;
      for (size_t at = 0; ok && at < f->second.size();) {
        ssize_t w = ::write(out, f->second.data() + at, f->second.size() - at);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing ends the loop as a failure instead of spinning. An
        // interrupted one was already sent round again above, with nothing counted.
        ok = w > 0;
        if (ok) at += static_cast<size_t>(w);
      }
      // close stands first so that it runs even when ok is already false; the other order would
      // leak the descriptor.
      ok = ::close(out) == 0 && ok;
      // If a file with this id is already in the folder it is kept, and the record is left out so
      // that it can't point to someone else's data.
      if (!ok || !move_no_replace(tmp, folder / a.id)) {
        ::unlink(tmp.c_str());
        continue;
      }
      a.table = t->second;
      list.items.push_back(std::move(a));
      any = true;
    }
    if (any) save_attachments(db, list);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] restored attachments not added: %s\n", e.what());
  }
}

std::vector<Attachment> attach_add_here(
    const std::string& table, const std::string& row, const std::vector<std::string>& paths, kelvra::AppState& state) {
  return with_db(state.db_here(), [&](DbInner& db) { return attach_add(db, table, row, paths); });
}

std::string attach_one_here(
    kelvra::AppState& state, const std::string& table, const std::string& row, const std::string& path) {
  auto added = attach_add_here(table, row, {path}, state);
  return added.empty() ? std::string() : added.front().name;
}

namespace {

// The answer holds the full records, and their ids are what attach_open, attach_read and
// attach_remove take.
const dispatch::Register r_add{{.name = "attach_add",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("row"),
        dispatch::arg<std::vector<std::string>>("paths")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(attach_add_here(c.args.get<std::string>("table"), c.args.get<std::string>("row"),
          c.args.get<std::vector<std::string>>("paths"), c.state));
    }}};

const dispatch::Register r_list{{.name = "attach_list",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("row")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const std::string row = kelvra::trim_ws(c.args.get<std::string>("row"));
      return with_here(c, [&](DbInner& db) {
        Json out = Json::array();
        for (const auto& a : attachments(db).items)
          if (a.table == table && a.row == row) out.push_back(a);
        return out;
      });
    }}};

const dispatch::Register r_counts{{.name = "attach_counts",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::vector<std::string>>("rows")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const auto& rows = c.args.get<std::vector<std::string>>("rows");
      return with_here(c, [&](DbInner& db) {
        // Counted in one pass over the list, then looked up per row asked for. Rows without files
        // are left out: asking for 1, 2 and 3 with two files on 2 gives {"2": 2}.
        std::map<std::string, uint64_t> per_row;
        for (const auto& a : attachments(db).items)
          if (a.table == table) ++per_row[a.row];
        Json out = Json::object();
        for (const auto& r : rows) {
          auto it = per_row.find(r);
          if (it != per_row.end()) out[r] = it->second;
        }
        return out;
      });
    }}};

const dispatch::Register r_open{{.name = "attach_open",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState | dispatch::kApp,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      // Only the lookup and the checks run inside with_db; the opener is started after it has
      // returned.
      fs::path file = with_db(c.state.db_here(), [&](DbInner& db) {
        Found f = locate(db, id);
        struct stat st;
        // lstat looks at the entry itself, so a link put under this name fails the regular-file
        // test below instead of being followed.
        if (::lstat(f.file.c_str(), &st) != 0)
          throw UserError("“" + f.rec.name + "” is recorded but isn't in " + kelvra::path_text(f.folder) +
                          " any more. Attachments are kept beside the workspace, so copying the .duckdb on its own "
                          "would have left it behind.");
        // The opener runs what it is given: only our own plain copy.
        if (!S_ISREG(st.st_mode)) throw UserError(no_such(id));
        return f.file;
      });
      if (auto why = platform::open_path(file)) throw UserError("Couldn't open it: " + *why);
      return nullptr;
    }}};

const dispatch::Register r_read{{.name = "attach_read",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      Found f = with_db(c.state.db_here(), [&](DbInner& db) { return locate(db, id); });
      const std::string type = media_type(f.rec.name);
      if (type.empty()) throw UserError("“" + f.rec.name + "” isn't a picture, so it can't be shown on the page.");
      auto cant = [&](int e) { return UserError("Couldn't read “" + f.rec.name + "”: " + kelvra::errno_words(e)); };
      // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting if a
      // pipe has this name.
      int fd = ::open(f.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ELOOP) throw UserError(no_such(id));
        throw cant(errno);
      }
      struct stat st;
      // Asked of the open descriptor, so the answer is about the very file that will be read, even
      // if the name is given to another one meanwhile.
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw UserError(no_such(id));
      }
      // Turns down a large file before reading it. The limit is 33554432 bytes, and a file of
      // exactly that size is still shown.
      if (static_cast<uint64_t>(st.st_size) > kMaxPictureBytes) {
        ::close(fd);
        throw UserError("“" + f.rec.name + "” is too big to show on the page.");
      }
      std::string bytes;
      char buf[1 << 16];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
          if (errno == EINTR) continue;
          int e = errno;
          ::close(fd);
          throw cant(e);
        }
        bytes.append(buf, static_cast<size_t>(n));
        // Checked again because the file may have grown since fstat; at most one buffer, 65536
        // bytes, is held beyond the limit.
        if (bytes.size() > kMaxPictureBytes) {
          ::close(fd);
          throw UserError("“" + f.rec.name + "” is too big to show on the page.");
        }
      }
      ::close(fd);
      // Base64 makes 4 characters of every 3 bytes, so a picture at the limit becomes 44739244
      // characters. GLib allocates the text, so it is released with g_free.
      gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
      std::string out = "data:" + type + ";base64," + (b64 ? b64 : "");
      g_free(b64);
      return out;
    }}};

const dispatch::Register r_remove{{.name = "attach_remove",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) {
        Attachments list = for_change(db);
        size_t before = list.items.size();
        std::erase_if(list.items, [&](const Attachment& a) { return a.id == id; });
        // An unchanged size means no record had this id. Throwing here comes before the save, so
        // the stored list isn't touched.
        if (list.items.size() == before || !plain_name(id)) throw UserError(no_such(id));
        // The record goes first: if the save throws, the file is still there and its record still
        // true. The other order could leave a record without a file.
        save_attachments(db, list);
        if (auto dir = db.workspace_dir()) {
          fs::path file = *dir / kAttachedFolder / id;
          struct stat st;
          // Only our own copy goes; a link someone put there is left alone.
          if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
        }
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_dir{{.name = "attach_dir",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        auto dir = db.workspace_dir();
        // Only tells the path and makes nothing, so the folder may not exist yet. A workspace
        // without a folder gives an empty string, not an error.
        return Json(dir ? kelvra::path_text(*dir / kAttachedFolder) : std::string());
      });
    }}};

const dispatch::Register r_folder{{.name = "attach_folder",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState | dispatch::kApp,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto dir = with_here(c, [&](DbInner& db) -> Json {
        auto d = db.workspace_dir();
        if (!d) throw UserError("This workspace has nowhere to keep files.");
        // The path goes out as its native text, not through path_text, because it is turned back
        // into a real path below.
        return d->native();
      });
      fs::path folder = fs::path(dir.get<std::string>()) / kAttachedFolder;
      std::error_code ec;
      // An existing folder isn't an error, so this also works before the first file has been
      // attached.
      fs::create_directories(folder, ec);
      if (ec) throw UserError("Can't make " + kelvra::path_text(folder) + ": " + ec.message());
      kelvra::private_dir(folder);
      if (auto why = platform::open_path(folder)) throw UserError("Couldn't open the folder: " + *why);
      return nullptr;
    }}};

}  // namespace

}  // namespace db
