// The hidden sibling file that a user's file is written through and renamed from.
#include "import_export/sibling_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "import_export/csv_source.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;

namespace {

std::atomic<uint64_t> sibling_seq{0};

// Flushes a written file (or folder) to the disk; false when that failed.
bool sync_path(const fs::path& p, bool dir) {
  int fd = ::open(p.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

SiblingFile::SiblingFile(fs::path target) : target_(std::move(target)) {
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
    tmp_ = dir / (base + std::to_string(sibling_seq.fetch_add(1)) + ".tmp");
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

SiblingFile::~SiblingFile() {
  if (done_) return;
  std::error_code ec;
  fs::remove(tmp_, ec);
}

void SiblingFile::commit() {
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

}  // namespace db
