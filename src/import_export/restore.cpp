// Restoring a back-up: a table workbook into this workspace, any other workbook or each workbook of a desk ZIP as a new workspace.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>

#include "db/fault_point.hpp"
#include "db/model.hpp"
#include "db/whole_change.hpp"
#include "duck/text_rows.hpp"
#include "import_export/backup.hpp"
#include "import_export/carried_settings.hpp"
#include "import_export/restored_name.hpp"
#include "platform/workbook/zip.hpp"
#include "store/workspace_call.hpp"
#include "store/filled_workspace.hpp"
#include "store/workspace_cmds.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"
#include "util/ascii.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

struct Section {
  double ord = 0;
  std::string label;
  std::string color = "#888888";
};

struct Plan {
  std::string name;
  size_t sheet = 0;
  std::vector<std::string> types;
  std::vector<Section> sections;
  bool header_flag = true;
};

const Json* field(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::vector<Plan> make_plans(const std::optional<Json>& meta, const std::vector<WorkbookSheet>& sheets) {
  std::vector<Plan> plans;
  const Json* tables = meta ? field(*meta, "tables") : nullptr;
  if (!tables || !tables->is_array()) {
    for (size_t i = 0; i < sheets.size(); ++i) plans.push_back(Plan{sheets[i].name, i, {}, {}, true});
    return plans;
  }
  for (const auto& item : *tables) {
    Plan p;
    const Json* name = field(item, "name");
    p.name = name && name->is_string() ? name->get<std::string>() : "Table";
    const Json* sheet = field(item, "sheet");
    const std::string want = sheet && sheet->is_string() ? sheet->get<std::string>() : p.name;
    bool found = false;
    for (size_t i = 0; i < sheets.size() && !found; ++i)
      if (kelvra::ascii_ieq(sheets[i].name, want)) {
        p.sheet = i;
        found = true;
      }
    if (!found) continue;
    if (const Json* cols = field(item, "columns"); cols && cols->is_array())
      for (const auto& c : *cols) {
        const Json* t = field(c, "type");
        p.types.push_back(t && t->is_string() ? t->get<std::string>() : "text");
      }
    if (const Json* segs = field(item, "segments"); segs && segs->is_array())
      for (const auto& s : *segs) {
        Section sec;
        if (const Json* o = field(s, "ord"); o && o->is_number()) sec.ord = o->get<double>();
        if (const Json* l = field(s, "label"); l && l->is_string()) sec.label = l->get<std::string>();
        if (const Json* c = field(s, "color"); c && c->is_string()) sec.color = c->get<std::string>();
        p.sections.push_back(std::move(sec));
      }
    if (const Json* f = field(item, "firstRowIsHeader"); f && f->is_boolean()) p.header_flag = f->get<bool>();
    plans.push_back(std::move(p));
  }
  return plans;
}

std::string plural(size_t n) { return n == 1 ? "" : "s"; }

// The file name's stem (no last extension), "" when it has none; nothing when not UTF-8.
std::optional<std::string> stem_text(const std::string& file_name) {
  std::string stem = fs::path(file_name).stem().native();
  if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
  if (kelvra::lossy_utf8(stem) != stem) return std::nullopt;
  return stem;
}

std::string read_backup_file(const fs::path& path) {
  struct stat st {};
  int fd;
  try {
    fd = kelvra::open_regular_file(kelvra::user_path(path), st);
  } catch (const std::exception& e) {
    throw UserError(std::string("Could not open the backup: ") + e.what());
  }
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      throw UserError(std::string("Could not open the backup: ") + std::strerror(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::vector<DatasetInfo> open_here(kelvra::AppState& state) {
  return with_db(state.db_here(), [](DbInner& d) { return open_dataset_infos(d); });
}

// About 1.3M rows of 10 short texts: the parsed cells take some 12 times the workbook's bytes.
constexpr size_t kReadAheadBytes = 64u << 20;

bool ends_with_xlsx(const std::string& name) {
  if (name.size() < 5) return false;
  return kelvra::ascii_ieq(name.substr(name.size() - 5), ".xlsx");
}

// The last part of an entry's path, whichever slash the archive used.
std::string last_part(const std::string& entry) {
  size_t cut = entry.find_last_of("/\\");
  return cut == std::string::npos ? entry : entry.substr(cut + 1);
}

// A slice's worth of cell text: the engine's threads still get many rows of
// short texts, while long texts are given a few at a time.
constexpr size_t kSliceBytes = 32u << 20;

// The sheet's rows after its header go into the table a slice at a time, each
// slice let go once written, so the cells are never held both here and in
// the engine's pending rows. `take` moves them out of the sheet.
void fill_in_slices(
    DbInner& db, const std::string& tbl, std::vector<std::vector<std::string>>& rows, size_t width, bool take) {
  int64_t next = 1;
  // A sheet long enough for the engine's threads keeps them for every slice: none is cut shorter than they
  // need, and a short tail joins the slice before it.
  const size_t threaded = 2 * duck::text_rows_batch();
  const size_t least = rows.size() - 1 >= threaded ? threaded : 1;
  for (size_t b = 1; b < rows.size();) {
    size_t e = b, bytes = 0;
    for (; e < rows.size() && (e - b < least || bytes < kSliceBytes); ++e)
      for (const auto& cell : rows[e]) bytes += cell.size();
    if (rows.size() - e < least) e = rows.size();
    std::vector<std::vector<std::string>> slice;
    slice.reserve(e - b);
    for (size_t i = b; i < e; ++i) slice.push_back(take ? std::move(rows[i]) : rows[i]);
    try {
      if (!duck::insert_numbered_rows(db.c(), tbl, slice, width, next))
        duck::append_numbered_rows(db.c(), tbl, slice, width, next);
    } catch (const duck::Error& err) {
      throw UserError(std::string("Could not read this file: ") + err.what());
    }
    next += static_cast<int64_t>(slice.size());
    slice = {};
    // The freed cells go back to the system: the engine allocates on its own
    // heap, so they would otherwise stay held while it commits.
    if (take) ::malloc_trim(0);
    b = e;
  }
}

// The engine keeps the memory a scan frees for its next use; a restore's
// long texts are scanned whole more than once (for their types, then for the
// commit's log), so what one scan frees goes back to the system before the
// next instead of adding to it.
class FreedMemoryReturned {
 public:
  explicit FreedMemoryReturned(duck::Connection& c) : c_(c) {
    try {
      c_.exec("SET allocator_bulk_deallocation_flush_threshold = '1MiB'");
    } catch (const duck::Error&) {
    }
  }
  ~FreedMemoryReturned() {
    try {
      c_.exec("RESET allocator_bulk_deallocation_flush_threshold");
    } catch (const duck::Error&) {
    }
  }
  FreedMemoryReturned(const FreedMemoryReturned&) = delete;
  FreedMemoryReturned& operator=(const FreedMemoryReturned&) = delete;

 private:
  duck::Connection& c_;
};

}  // namespace

size_t restore_tables(DbInner& db, const std::optional<Json>& meta, std::vector<WorkbookSheet> sheets) {
  db.order_cache.clear();
  std::vector<Plan> plans = make_plans(meta, sheets);
  // A sheet's rows move into its last table; earlier tables copy them.
  std::map<size_t, size_t> uses;
  for (const auto& p : plans) ++uses[p.sheet];
  size_t made_count = 0;
  std::vector<std::pair<std::string, std::string>> made_ids;  // name in the file, new id
  // Every table with its types, sections and flags, its settings, and the table list, land together.
  const FreedMemoryReturned returned(db.c());
  return whole_change(db, [&] {
    for (const auto& p : plans) {
      auto& rows = sheets[p.sheet].rows;
      const bool last = --uses[p.sheet] == 0;
      if (rows.empty()) continue;
      const std::string name = free_restored_name(db, p.name);
      std::vector<std::string> header = rows.front();
      size_t width = std::max<size_t>(header.size(), 1);
      for (const auto& r : rows) width = std::max(width, r.size());
      // Cells past the header are named as creation names them.
      header.resize(width);
      DatasetInfo made = db.create_table_from(name, header, {});
      size_t pos = db.idx(made.id);
      const uint64_t count = rows.size() - 1;
      fill_in_slices(db, db.datasets[pos].tbl, rows, width, last);
      if (last) rows.clear();
      DatasetInfo& info = db.datasets[pos].info;
      info.columns = read_columns(db.c(), db.datasets[pos].tbl);
      info.rows = count;
      for (size_t i = 0; i < p.types.size() && i < info.columns.size(); ++i)
        if (p.types[i] == "text" || p.types[i] == "number") info.columns[i].type = p.types[i];
      info.segments.clear();
      for (const auto& s : p.sections) {
        Segment seg;
        seg.id = ++db.seg_seq;
        seg.ord = s.ord;
        seg.label = s.label;
        seg.color = s.color;
        info.segments.push_back(std::move(seg));
      }
      info.first_row_is_header = p.header_flag;
      db.audit_at(pos, "Restored from backup", name);
      made_ids.emplace_back(p.name, made.id);
      ++made_count;
    }
    if (const Json* carried = meta ? field(*meta, "settings") : nullptr) bring_back_settings(db, *carried, made_ids);
    fault_point("restore.tables");
    db.persist_meta();
    return made_count;
  });
}

std::string vx_dedupe_ws_name(const std::vector<kelvra::WorkspaceRef>& workspaces, const std::string& wanted) {
  std::vector<std::string> taken;
  for (const auto& w : workspaces) taken.push_back(kelvra::lower_text(w.name));
  auto is_free = [&](const std::string& n) {
    const std::string l = kelvra::lower_text(n);
    for (const auto& t : taken)
      if (t == l) return false;
    return true;
  };
  if (is_free(wanted)) return wanted;
  std::string cand = wanted + " (restored)";
  for (int n = 2; !is_free(cand); ++n) cand = wanted + " (restored " + std::to_string(n) + ")";
  return cand;
}

size_t vx_restore_new_workspace(kelvra::AppState& state, const std::string& wanted, const std::optional<Json>& meta,
    std::vector<WorkbookSheet> sheets) {
  size_t n = 0;
  // As before: a workspace whose tables failed stays in the account, empty.
  make_filled_workspace(
      state,
      [&](const std::vector<kelvra::WorkspaceRef>& listed) {
        std::string name = kelvra::trim_ws(wanted);
        if (name.empty()) name = "Restored workspace";
        return vx_dedupe_ws_name(listed, name);
      },
      [&](DbInner& db) { n = restore_tables(db, meta, std::move(sheets)); });
  return n;
}

template <class V>
void fields(V& v, RestoreResult& r) {
  v.req("kind", r.kind);
  v.req("message", r.message);
  v.req("datasets", r.datasets);
}
KELVRA_JSON_WRITER(RestoreResult)

RestoreResult restore_backup(const fs::path& path, kelvra::AppState& state) {
  const std::string file_name = path.filename().native();
  std::string ext = fs::path(file_name).extension().native();
  if (!ext.empty()) ext.erase(0, 1);
  const bool desk = kelvra::ascii_ieq(ext, "zip");

  if (!desk) {
    WorkbookContents book = vx_read_workbook(read_backup_file(path));
    // Nothing readable is no back-up to restore: no empty workspace is made for it.
    if (book.sheets.empty() && !book.unreadable.empty())
      throw UserError(unreadable_sheets_sentence(book.unreadable) + " Nothing was restored.");
    const std::string damaged = book.unreadable.empty() ? "" : " \u00b7 " + unreadable_sheets_sentence(book.unreadable);
    const Json* kind = book.meta ? field(*book.meta, "kind") : nullptr;
    if (kind && kind->is_string() && kind->get<std::string>() == "table") {
      size_t n =
          with_db(state.db_here(), [&](DbInner& db) { return restore_tables(db, book.meta, std::move(book.sheets)); });
      return {"table", "Restored " + std::to_string(n) + " table" + plural(n) + " into this workspace." + damaged,
          open_here(state)};
    }
    const Json* ws = book.meta ? field(*book.meta, "workspace") : nullptr;
    std::string name = ws && ws->is_string() ? ws->get<std::string>() : stem_text(file_name).value_or("Workspace");
    size_t n = vx_restore_new_workspace(state, name, book.meta, std::move(book.sheets));
    return {"workspace", "Restored a workspace with " + std::to_string(n) + " table" + plural(n) + "." + damaged,
        open_here(state)};
  }

  uint64_t backup_bytes = 0;
  {
    struct stat st {};
    try {
      ::close(kelvra::open_regular_file(kelvra::user_path(path), st));
    } catch (const std::exception& e) {
      throw UserError(std::string("Could not open the backup: ") + e.what());
    }
    backup_bytes = static_cast<uint64_t>(st.st_size);
  }
  BackupText text(backup_bytes);
  std::shared_ptr<workbook::Zip> zip;
  try {
    zip = workbook::Zip::open_file(kelvra::user_path(path));
  } catch (const std::exception& e) {
    throw UserError(std::string("That .zip could not be read: ") + e.what());
  }
  size_t restored = 0;
  std::vector<std::string> skipped;  // workbooks no sheet of which could be read
  std::vector<std::string> damaged;  // sheets that could not be read, as "book: sheet"
  // The next workbook is read on a worker while the one before becomes a
  // workspace; effects stay in archive order, and a fault met early is
  // answered only where the one-by-one order would have met it.
  struct Next {
    std::string entry;
    std::future<WorkbookContents> book;
  };
  std::optional<Next> next;
  std::map<std::string, Json> attached;  // workbook entry → its attachments' files by id
  auto restore_next = [&]() {
    Next n = std::move(*next);
    next.reset();
    WorkbookContents book = n.book.get();
    if (book.sheets.empty() && !book.unreadable.empty()) {
      skipped.push_back(last_part(n.entry));
      return;
    }
    for (const auto& s : book.unreadable) damaged.push_back(last_part(n.entry) + ": " + s);
    if (auto files = attached.find(n.entry); files != attached.end()) {
      if (book.meta && book.meta->is_object() && book.meta->contains("settings"))
        (*book.meta)["settings"]["attached"] = std::move(files->second);
      attached.erase(files);
    }
    const Json* ws = book.meta ? field(*book.meta, "workspace") : nullptr;
    // Only the entry's own stem names a workspace, never its folders.
    std::string name =
        ws && ws->is_string() ? ws->get<std::string>() : stem_text(last_part(n.entry)).value_or("Workspace");
    vx_restore_new_workspace(state, name, book.meta, std::move(book.sheets));
    ++restored;
  };
  try {
    workbook::each_entry(zip, [&](const std::string& entry, bool regular, const std::function<std::string()>& read) {
      // An attachment's file rides ahead of its workbook.
      if (const size_t cut = entry.find(std::string(".xlsx") + kAttachedEntry); regular && cut != std::string::npos) {
        const std::string id = entry.substr(cut + 5 + std::strlen(kAttachedEntry));
        if (!id.empty() && id.find_first_of("/\\") == std::string::npos)
          attached[entry.substr(0, cut + 5)][id] = read();
        return;
      }
      // Only workbooks: a link or a folder entry is no workspace and reads as nothing.
      if (!regular || !ends_with_xlsx(entry)) return;
      std::string bytes = read();
      // Two big workbooks' cells at once would cost more memory than the overlap saves time.
      const bool big = bytes.size() > kReadAheadBytes;
      if (big && next) restore_next();
      std::future<WorkbookContents> book = std::async(big ? std::launch::deferred : std::launch::async,
          [b = std::move(bytes), &text]() mutable { return vx_read_workbook(std::move(b), &text); });
      if (next) restore_next();
      next = Next{entry, std::move(book)};
      if (big) restore_next();
    });
  } catch (...) {
    // A damaged entry or header after a good workbook: that one is restored first.
    if (next) restore_next();
    throw;
  }
  if (next) restore_next();
  std::string unread;
  if (!skipped.empty())
    unread += " \u00b7 " +
              std::string(skipped.size() == 1 ? "Could not read any sheet of "
                                              : "Could not read any sheet of these workbooks: ") +
              quoted_names(skipped) + ".";
  if (!damaged.empty()) unread += " \u00b7 " + unreadable_sheets_sentence(damaged);
  if (restored == 0 && !skipped.empty()) throw UserError(unread.substr(4) + " Nothing was restored.");
  if (restored == 0) throw UserError("No workspace workbooks were found in that backup.");
  return {"desk",
      "Restored " + std::to_string(restored) + " workspace" + plural(restored) + " from the Desk backup." + unread,
      open_here(state)};
}

namespace {

const dispatch::Register r_restore_backup{{.name = "restore_backup",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(restore_backup(fs::path(c.args.get<std::string>("path")), c.state));
    }}};

}  // namespace

}  // namespace db
