// Naming, finding, moving and renaming a workspace's folder, and writing and reading its marker.
#include "db/folders.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "db/db_inner.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"
#include "util/private_files.hpp"
#include "util/leftovers.hpp"

namespace fs = std::filesystem;

namespace db {

namespace {

// Follows the key in the marker. Its leading line break leaves a blank line under the key, and
// marker_in reads no further than the first line, so this wording can change without losing a
// folder.
constexpr const char* kMarkerBody =
    "\n"
    "This file tells Kelvra which workspace this folder belongs to.\n"
    "The folder's NAME is only for you. Rename it if you like, or rename the workspace,\n"
    "and Kelvra will still find it by this file. Deleting this file is what would lose it.\n";

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Looks at the entry itself without following links, so a dangling symlink still counts as
// occupying the name.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A candidate is taken only when it carries another key's marker.
bool taken_by_other(const fs::path& parent, const std::string& candidate, const std::string& key) {
  auto m = marker_in(parent / candidate, kWorkspaceMarker);
  return m && *m != key;
}

}  // namespace

std::string safe_file_name(const std::string& text) {
  std::string s = text;
  // Only the part after the last separator survives: "a/b.txt" gives "b.txt".
  auto cut = s.find_last_of("/\\");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  // Working in code points keeps the length cut below from splitting a multi-byte character.
  auto cps = kelvra::code_points(kelvra::trim_ws(s));
  size_t a = 0, b = cps.size();
  while (a < b && cps[a] == U'.') ++a;
  while (b > a && cps[b - 1] == U'.') --b;
  std::u32string out;
  for (size_t i = a; i < b; ++i) {
    char32_t c = cps[i];
    bool keep = kelvra::is_alnum_cp(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    out.push_back(keep ? c : U'_');
  }
  // Stripping dots can expose spaces the first trim could not reach, as in ". notes", so the ends
  // are trimmed again.
  size_t x = 0, y = out.size();
  while (x < y && out[x] == U' ') ++x;
  while (y > x && out[y - 1] == U' ') --y;
  out = out.substr(x, y - x);
  if (out.empty()) return "file";
  // The limit counts code points, so the UTF-8 result may be longer than 80 bytes.
  if (out.size() > 80) out.resize(80);
  return kelvra::utf8_of(out);
}

std::string folder_name_for(const std::string& name, const std::string& key, const fs::path& parent) {
  std::string n = name;
  // Done before safe_file_name, which would drop everything ahead of a separator: "Sales/North"
  // becomes "Sales-North", not "North".
  for (char& c : n)
    if (c == '/' || c == '\\') c = '-';
  std::string base = safe_file_name(n);
  // "file" is the fallback for a name with nothing usable in it, and the key tells workspaces
  // apart better.
  if (base == "file") base = key;
  if (!taken_by_other(parent, base, key)) return base;
  // If "Sales" belongs to another key, "Sales 2" to "Sales 99" are tried, then the key itself is
  // appended.
  for (int i = 2; i < 100; ++i) {
    std::string cand = base + " " + std::to_string(i);
    if (!taken_by_other(parent, cand, key)) return cand;
  }
  return base + " (" + key + ")";
}

void sweep_attachment_parts(const fs::path& folder) {
  // Picks the process id out of a matching name and returns nothing for any other. In
  // ".part-4312-7" the id starts at 6, the second dash is at 10, and the rest must be digits.
  kelvra::sweep_leftovers(folder, [](const std::string& name) -> std::optional<pid_t> {
    if (name.rfind(".part-", 0) != 0) return std::nullopt;
    size_t dash = name.find('-', 6);
    if (dash == std::string::npos || !kelvra::digits_in(name, dash + 1, name.size())) return std::nullopt;
    return kelvra::pid_in(name, 6, dash);
  });
}

void write_marker(const fs::path& folder, const std::string& key) {
  kelvra::private_dir(folder);
  {
    // The inner block closes the stream, so the text is written out before the file's permissions
    // are set.
    std::ofstream f(folder / kWorkspaceMarker, std::ios::binary | std::ios::trunc);
    if (f) f << key << "\n" << kMarkerBody;
  }
  kelvra::private_file(folder / kWorkspaceMarker);
}

std::optional<std::string> marker_in(const fs::path& folder, const std::string& file_name) {
  std::ifstream f(folder / file_name, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  std::string text = ss.str();
  if (text.empty()) return std::nullopt;
  if (kelvra::lossy_utf8(text) != text) return std::nullopt;  // not UTF-8
  auto nl = text.find('\n');
  std::string line = nl == std::string::npos ? text : text.substr(0, nl);
  if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  line = kelvra::trim_ws(line);
  // A blank first line counts as no marker, whatever follows it.
  if (line.empty()) return std::nullopt;
  return line;
}

uint64_t unix_now() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // A negative count cast to unsigned would turn into a huge time.
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

std::string folder_key(const fs::path& db_file) { return kelvra::path_text(db_file.stem()); }

// Scans the database file's sibling folders and returns the first whose marker equals the key, so
// the folder's own name plays no part.
std::optional<fs::path> marked_folder(const fs::path& db_file) {
  if (!db_file.has_parent_path() || !db_file.has_filename()) return std::nullopt;
  const std::string key = folder_key(db_file);
  std::error_code ec;
  fs::directory_iterator it(db_file.parent_path(), ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // An entry that can't be examined is skipped and the scan goes on.
    if (!it->is_directory(e2)) continue;
    auto m = marker_in(it->path(), kWorkspaceMarker);
    if (m && *m == key) return it->path();
  }
  return std::nullopt;
}

std::optional<fs::path> DbInner::workspace_dir() {
  if (!db_path) return std::nullopt;
  const fs::path& file = *db_path;
  if (!file.has_parent_path() || !file.has_filename()) return std::nullopt;
  fs::path parent = file.parent_path();
  std::string key = folder_key(file);
  // The marker is tried before any name is worked out, so a folder the user renamed is still
  // found.
  if (auto found = marked_folder(file)) {
    // An older version made these readable by everyone.
    kelvra::private_dir(*found);
    kelvra::private_file(*found / kWorkspaceMarker);
    kelvra::private_dir(*found / "Attached files");
    sweep_attachment_parts(*found / "Attached files");
    return found;
  }
  fs::path target = parent / folder_name_for(workspace_name, key, parent);
  // For "sales.db" this is "sales.files" beside it, whose contents move into the new folder's
  // attachments.
  fs::path old = file;
  old.replace_extension("files");
  if (is_dir(old) && !exists_any(target)) {
    kelvra::private_dir(target / "Attached files");
    // private_dir's outcome is checked here, so nothing is moved without a destination.
    if (is_dir(target / "Attached files")) {
      bool failed = false;
      std::error_code le;
      fs::directory_iterator it(old, le), end;
      if (!le) {
        for (; it != end; it.increment(le)) {
          if (le) break;
          std::error_code re;
          fs::rename(it->path(), target / "Attached files" / it->path().filename(), re);
          // One failed move doesn't stop the others, but the old folder then stays.
          if (re) failed = true;
        }
      }
      if (!failed) {
        std::error_code rm;
        fs::remove(old, rm);  // only an empty folder goes
      }
      write_marker(target, key);
      return target;
    }
  }
  kelvra::private_dir(target);
  // Reached for a new folder or an existing one of that name; a marker already there is left as it
  // is.
  if (!marker_in(target, kWorkspaceMarker)) write_marker(target, key);
  return target;
}

void DbInner::rename_workspace_folder(const std::string& name) {
  // Must run before workspace_name changes, because it may create the folder under the current
  // name.
  auto current = workspace_dir();
  workspace_name = kelvra::trim_ws(name);
  if (!db_path || !current) return;
  const fs::path& file = *db_path;
  if (!file.has_parent_path() || !file.has_filename()) return;
  fs::path parent = file.parent_path();
  std::string key = folder_key(file);
  fs::path target = parent / folder_name_for(name, key, parent);
  // folder_name_for treats a folder with this key's marker as free, so an unchanged name leads
  // back to the current folder.
  if (target.lexically_normal() == current->lexically_normal()) return;
  // If the target name is occupied, the folder keeps its old name and is still found by its
  // marker.
  if (is_dir(*current) && !exists_any(target)) {
    std::error_code ec;
    fs::rename(*current, target, ec);
    if (!ec) write_marker(target, key);
  }
}

}  // namespace db
