// Saving a workspace's data tables to one .kvr JSON file and opening one as new tables, with their commands.
#include "import_export/project_file.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "import_export/restored_name.hpp"
#include "import_export/carried_settings.hpp"
#include "import_export/project_read.hpp"
#include "duck/text_rows.hpp"
#include "import_export/text_files.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/user_path.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

std::string read_whole_utf8(const fs::path& given) {
  struct stat st {};
  int fd = kelvra::open_regular_file(kelvra::user_path(given), st);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      throw UserError(std::strerror(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr))
    throw UserError("stream did not contain valid UTF-8");
  return out;
}

namespace {

Json table_object(DbInner& db, const Dataset& d) {
  std::string cols;
  for (size_t i = 0; i < d.info.columns.size(); ++i) {
    if (i) cols += ", ";
    cols += qident(d.info.columns[i].name) + "::VARCHAR";
  }
  if (cols.empty()) cols = "1";
  duck::Result r = db.c().query("SELECT " + cols + " FROM " + qident(d.tbl) + " ORDER BY __ord");
  Json rows = Json::array();
  const size_t width = d.info.columns.size();
  for (size_t i = 0; i < r.rows(); ++i) {
    Json row = Json::array();
    for (size_t k = 0; k < width; ++k) row.push_back(r.text(i, k));  // NULL reads as ""
    rows.push_back(std::move(row));
  }
  Json t = Json::object();
  t["name"] = d.info.name;
  t["columns"] = d.info.columns;
  t["segments"] = d.info.segments;
  t["first_row_is_header"] = d.info.first_row_is_header;
  t["rows"] = std::move(rows);
  return t;
}

// A list whose every element reads as T; any element that does not empties it.
template <class T>
std::vector<T> list_of(const Json& list) {
  std::vector<T> out;
  if (!list.is_array()) return out;
  try {
    for (const auto& j : list) {
      T v;
      read_value(j, v);
      out.push_back(std::move(v));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// The file, open for reading twice.
struct ProjectFile {
  int fd = -1;
  explicit ProjectFile(const fs::path& given) {
    struct stat st {};
    fd = kelvra::open_regular_file(kelvra::user_path(given), st);
  }
  ~ProjectFile() { ::close(fd); }
  ProjectFile(const ProjectFile&) = delete;
  ProjectFile& operator=(const ProjectFile&) = delete;
};

void persist_or_log(DbInner& db) {
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

}  // namespace

void save_project(DbInner& db, const fs::path& path) {
  Json tables = Json::array();
  std::map<std::string, std::string> names;
  for (const auto& d : db.datasets)
    if (d.info.kind == "data") {
      tables.push_back(table_object(db, d));
      names[d.info.id] = d.info.name;
    }
  if (tables.empty()) throw UserError("Nothing to save yet \u2014 open or create a table first");
  Json top = Json::object();
  top["format"] = "kelvra-project";
  top["version"] = 1;
  top["datasets"] = std::move(tables);
  // Readers that know only the tables pass over it.
  if (Json carried = carried_settings(db.c(), names); !carried.empty()) top["settings"] = std::move(carried);
  write_text_file(path, kelvra::dump(top));
}

std::vector<DatasetInfo> open_project(DbInner& db, const fs::path& path) {
  // Read as a stream, twice: the tables first, then their rows a chunk at a
  // time, so a large file never sits in memory whole or as a document.
  ProjectFile file(path);
  const ProjectOutline top = read_project_outline(file.fd);
  if (!top.object || top.format != "kelvra-project") throw UserError("Not a Kelvra project file.");
  std::vector<DatasetInfo> added;
  if (!top.datasets) {
    persist_or_log(db);
    return added;
  }
  std::vector<std::pair<std::string, std::string>> made_ids;  // name in the file, new id
  // A project opens whole or not at all: each table with its rows and types, and the table list, in one transaction.
  whole_change(db, [&] {
    std::vector<std::string> tables;  // physical names, by the file's order
    std::vector<int64_t> next;        // the next row number of each
    for (const auto& el : top.tables) {
      // A table of the same name already open keeps it; the one coming in is renamed
      // as a restore renames, so the two stay apart.
      const std::string name = free_restored_name(db, el.name);
      std::vector<std::string> header;
      for (const auto& c : list_of<ColumnInfo>(el.columns)) header.push_back(c.name);
      // Columns past the header are named as creation names them.
      if (el.rows_ok) header.resize(std::max(header.size(), el.width));
      DatasetInfo made = db.create_table_from(name, header, {});
      tables.push_back(db.datasets[db.idx(made.id)].tbl);
      next.push_back(1);
      made_ids.emplace_back(el.name, made.id);
    }
    read_project_rows(file.fd, top, [&](size_t t, std::vector<std::vector<std::string>>& rows) {
      const size_t width = db.datasets[db.idx(made_ids[t].second)].info.columns.size();
      if (!duck::insert_numbered_rows(db.c(), tables[t], rows, width, next[t]))
        duck::append_numbered_rows(db.c(), tables[t], rows, width, next[t]);
      next[t] += static_cast<int64_t>(rows.size());
    });
    for (size_t t = 0; t < top.tables.size(); ++t) {
      const auto& el = top.tables[t];
      const size_t pos = db.idx(made_ids[t].second);
      DatasetInfo& info = db.datasets[pos].info;
      info.columns = read_columns(db.c(), tables[t]);
      info.rows = static_cast<uint64_t>(next[t] - 1);
      // Creation made the names unique and usable (a repeated or blank header
      // would otherwise name no column): only types and tags come across.
      const auto columns = list_of<ColumnInfo>(el.columns);
      for (size_t i = 0; i < columns.size() && i < info.columns.size(); ++i) {
        info.columns[i].type = columns[i].type;
        info.columns[i].tag = columns[i].tag;
      }
      info.segments = list_of<Segment>(el.segments);
      info.first_row_is_header = el.first_row_is_header.value_or(true);
      db.audit_at(pos, "Opened from project", info.name);
      added.push_back(info);
    }
    if (top.settings) bring_back_settings(db, *top.settings, made_ids);
    db.persist_meta();
  });
  return added;
}

namespace {

Json infos_json(const std::vector<DatasetInfo>& v) {
  Json out = Json::array();
  for (const auto& d : v) out.push_back(d);
  return out;
}

const dispatch::Register r_save_project{{.name = "save_project",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) {
        save_project(db, path);
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_open_project{{.name = "open_project",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) { return infos_json(open_project(db, path)); });
    }}};

}  // namespace

}  // namespace db
