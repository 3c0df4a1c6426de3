// A table exported to CSV through a hidden sibling file renamed into place, sensitive columns masked.
#include "import_export/csv_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "import_export/csv_source.hpp"
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "fields/masking.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

std::set<std::string> sensitive_columns_from(duck::Connection& c, const std::string& table_name) {
  std::string text;
  try {
    auto r = c.query("SELECT v FROM __kv WHERE k = 'fields'");
    if (r.rows() > 0) text = r.text(0, 0);
  } catch (const std::exception&) {
  }
  std::set<std::string> out;
  try {
    Json all = kelvra::parse_strict(text);
    if (!all.is_object()) return {};
    auto defs = all.find("defs");
    if (defs == all.end() || !defs->is_array()) return {};
    for (const auto& d : *defs) {
      kelvra::RecordReader r(d, "FieldDef");
      std::string table, column, kind;
      r.req("table", table);
      r.req("column", column);
      r.opt("kind", kind);
      if (table == table_name && kind == "sensitive") out.insert(column);
    }
  } catch (const std::exception&) {
    return {};  // definitions that don't read mask nothing
  }
  return out;
}

namespace {

std::atomic<uint64_t> export_seq{0};

// Flushes a written file (or folder) to the disk; false when that failed.
bool sync_path(const fs::path& p, bool dir) {
  int fd = ::open(p.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The export goes to a hidden sibling that replaces the target by rename only
// once it is complete, so a failed export never touches an earlier file.
class SiblingFile {
 public:
  explicit SiblingFile(fs::path target) : target_(std::move(target)) {
    std::error_code ec;
    // Replacing a link would cut it; write where it points instead.
    if (fs::is_symlink(target_, ec)) {
      auto real = fs::canonical(target_, ec);
      if (!ec) target_ = real;
    }
    if (fs::is_directory(target_, ec))
      throw kelvra::UserError("Could not write " + kelvra::path_text(target_) + ": it is a folder.");
    fs::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    const std::string base = "." + target_.filename().native() + ".kelvra-" + std::to_string(::getpid()) + "-";
    do {
      tmp_ = dir / (base + std::to_string(export_seq.fetch_add(1)) + ".tmp");
    } while (fs::symlink_status(tmp_, ec).type() != fs::file_type::not_found);
    // SQL text carries only UTF-8 and the writer reads "~" and URLs: reach
    // such a folder through a private link.
    if (needs_plain_link(dir)) {
      link_dir_ = std::make_unique<PrivateDir>();
      fs::path link = link_dir_->path() / "out";
      fs::create_symlink(fs::absolute(dir), link, ec);
      if (ec) throw kelvra::UserError("Could not write " + kelvra::path_text(target_) + ": " + ec.message());
      sql_path_ = (link / tmp_.filename()).native();
    } else {
      sql_path_ = tmp_.native();
    }
  }
  ~SiblingFile() {
    if (done_) return;
    std::error_code ec;
    fs::remove(tmp_, ec);
  }
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;

  const std::string& sql_path() const { return sql_path_; }

  void commit() {
    std::error_code ec;
    auto old = fs::status(target_, ec);
    if (!ec && fs::exists(old)) fs::permissions(tmp_, old.permissions(), ec);
    if (!sync_path(tmp_, false))
      throw kelvra::UserError("Could not write " + kelvra::path_text(target_) + ": " + std::strerror(errno));
    fs::rename(tmp_, target_, ec);
    if (ec) throw kelvra::UserError("Could not write " + kelvra::path_text(target_) + ": " + ec.message());
    done_ = true;
    fs::path dir = target_.parent_path();
    sync_path(dir.empty() ? fs::path(".") : dir, true);
  }

 private:
  fs::path target_;
  fs::path tmp_;
  std::string sql_path_;
  std::unique_ptr<PrivateDir> link_dir_;
  bool done_ = false;
};

}  // namespace

void vx_export_csv(duck::Connection& c, const DatasetInfo& info, const std::string& tbl, const fs::path& path) {
  const auto masked = sensitive_columns_from(c, info.name);
  std::string select;
  for (size_t i = 0; i < info.columns.size(); ++i) {
    if (i) select += ", ";
    const std::string& name = info.columns[i].name;
    select += masked.count(name) ? masked_select(name) : qident(name);
  }
  SiblingFile out(path);
  // Format and compression are stated so the file name's ending can't pick them.
  c.exec("COPY (SELECT " + select + " FROM " + qident(tbl) + " ORDER BY __ord, __rid) TO " + sql_str(out.sql_path()) +
         " (FORMAT CSV, COMPRESSION 'none', HEADER, DELIMITER ',')");
  out.commit();
}

void DbInner::export_csv(const std::string& id, const fs::path& path) {
  const Dataset& d = datasets[idx(id)];
  vx_export_csv(*conn, d.info, d.tbl, path);
}

namespace {

const dispatch::Register r_export_csv{{
    .name = "export_csv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) {
        db.export_csv(id, path);
        return Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
