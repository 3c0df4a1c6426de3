// The whole-desk back-up: one workspace workbook per workspace in a ZIP, with desk.json last.
#include <cstring>
#include <ctime>

#include "db/folders.hpp"
#include "db/here.hpp"
#include "import_export/backup.hpp"
#include "import_export/sibling_file.hpp"
#include "platform/workbook/zip_write.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// White space (Unicode) trimmed, then full stops; what the second trim uncovers stays.
std::string trim_entry_base(const std::string& s) {
  std::string t = kelvra::trim_ws(s);
  size_t b = t.find_first_not_of('.');
  if (b == std::string::npos) return "";
  size_t e = t.find_last_not_of('.');
  return t.substr(b, e - b + 1);
}

bool file_present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string name_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += i + 1 == names.size() ? " and " : ", ";
    out += "\u201c" + names[i] + "\u201d";
  }
  return out;
}

// The files of the workspace's attachments that are there, by id: they go into
// the archive beside its workbook, ahead of it, so a restore has them when it
// makes the workspace.
std::vector<std::pair<std::string, fs::path>> attached_files(
    duck::Connection& c, const std::optional<fs::path>& db_file) {
  std::vector<std::pair<std::string, fs::path>> out;
  if (!db_file) return out;
  auto folder = marked_folder(*db_file);
  if (!folder) return out;
  Json list;
  try {
    auto r = c.query("SELECT v FROM __kv WHERE k = 'attachments'");
    if (r.rows() == 0 || r.is_null(0, 0)) return out;
    list = kelvra::parse_strict(r.text(0, 0));
  } catch (const std::exception&) {
    return out;
  }
  if (!list.is_object() || !list.contains("items") || !list["items"].is_array()) return out;
  for (const Json& a : list["items"]) {
    if (!a.is_object() || !a.contains("id") || !a["id"].is_string()) continue;
    const std::string id = a["id"].get<std::string>();
    if (id.empty() || id == "." || id == ".." || id.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
      continue;
    const fs::path file = *folder / "Attached files" / id;
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec))) out.emplace_back(id, file);
  }
  return out;
}

}  // namespace

std::string desk_entry_name(const std::string& workspace, std::vector<std::string>& taken) {
  std::string base;
  for (char ch : workspace) base += std::strchr("/\\:*?\"<>|", ch) && ch ? '_' : ch;
  base = trim_entry_base(base);
  if (base.empty()) base = "Workspace";
  auto free_name = [&](const std::string& cand) {
    const std::string l = kelvra::lower_text(cand);
    for (const auto& t : taken)
      if (t == l) return false;
    return true;
  };
  std::string cand = base + ".xlsx";
  for (int n = 2; !free_name(cand); ++n) cand = base + " (" + std::to_string(n) + ").xlsx";
  taken.push_back(kelvra::lower_text(cand));
  return cand;
}

void backup_desk(const fs::path& path, kelvra::AppState& state) {
  std::vector<kelvra::WorkspaceRef> list;
  std::string here;
  {
    auto s = state.store.lock();
    list = s->workspaces;
    here = state.here_ws_given(s->current);
  }
  const fs::path folder = state.data_dir();
  const std::time_t stamp = std::time(nullptr);

  // A failed back-up keeps the previous file: the archive is written beside it.
  std::optional<SiblingFile> out;
  std::optional<workbook::ZipWriter> zip;
  try {
    out.emplace(path);
    zip.emplace(out->path(), stamp);
  } catch (const std::exception& e) {
    throw UserError(std::string("Could not create the backup file: ") + e.what());
  }
  std::vector<std::string> taken, unreadable;
  Json index = Json::array();
  // Each workbook goes from its private file into the archive in pieces.
  auto put = [&](duck::Connection& c, const WbTables& tables, const std::string& name,
                 const std::optional<fs::path>& db_file) {
    const std::string entry = desk_entry_name(name, taken);
    for (const auto& [id, file] : attached_files(c, db_file)) zip->add_file(entry + kAttachedEntry + id, file);
    vx_workbook_file(c, tables, name, [&](const fs::path& file) { zip->add_file(entry, file); });
    index.push_back(Json{{"name", name}, {"file", entry}});
  };
  for (const auto& w : list) {
    if (w.id == here) {
      with_db(state.db_here(), [&](DbInner& db) {
        WbTables tables;
        for (const auto& d : db.datasets)
          if (d.info.kind != "comparison") tables.emplace_back(d.info, d.tbl);
        if (!tables.empty()) put(db.c(), tables, w.name, db.db_path);
      });
    } else {
      const fs::path file = folder / w.file;
      auto rc = state.read_conn(w.id, file);
      if (!rc) {
        // A missing file is an empty desk slot; a file that exists but does
        // not open would be lost from the back-up without a word.
        if (file_present(file)) unreadable.push_back(w.name);
        continue;
      }
      WbTables tables = vx_read_tables(rc->conn());
      if (!tables.empty()) put(rc->conn(), tables, w.name, file);
    }
  }
  Json desk = Json::object();
  desk["kelvra"] = "save";
  desk["schema"] = 1;
  desk["kind"] = "desk";
  desk["workspaces"] = std::move(index);
  zip->add("desk.json", kelvra::dump(desk));
  zip->finish();
  out->commit();
  if (!unreadable.empty())
    throw UserError("The backup was saved without " + name_list(unreadable) + ": they could not be read.");
}

namespace {

const dispatch::Register r_backup_desk{{.name = "backup_desk",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      backup_desk(fs::path(c.args.get<std::string>("path")), c.state);
      return nullptr;
    }}};

}  // namespace

}  // namespace db
