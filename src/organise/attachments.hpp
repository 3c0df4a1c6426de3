// Files attached to rows: the records in __kv "attachments" and the copies in "Attached files".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

struct Attachment {
  std::string id;  // "a{n}-{name}", also the file's name in "Attached files"
  std::string table;
  std::string row;
  std::string name;
  uint64_t bytes = 0;
  std::string kind;
  std::string added;
  std::string by;
};

struct Attachments {
  std::vector<Attachment> items;
};

void to_json(kelvra::Json& j, const Attachment& a);
void to_json(kelvra::Json& j, const Attachments& a);
void read_value(const kelvra::Json& j, Attachment& a);
void read_value(const kelvra::Json& j, Attachments& a);
// Strict reading of the stored text; throws JsonError.
Attachments read_attachments_text(const std::string& text);

inline constexpr const char* kAttachedFolder = "Attached files";
// The largest file attach_read turns into a data URL.
inline constexpr uint64_t kMaxPictureBytes = 32ull << 20;

// The stored list; missing, failing or unreadable gives an empty list.
Attachments attachments(DbInner& db);
// Writes the compact JSON; throws duck::Error when the write fails.
void save_attachments(DbInner& db, const Attachments& a);

// Copies the files in, in order, as attachments of the row, on the calling
// window's workspace (the main window's on a thread without a label). Files
// handled before a failure stay copied and recorded. Throws kelvra::UserError.
std::vector<Attachment> attach_add_here(
    const std::string& table, const std::string& row, const std::vector<std::string>& paths, kelvra::AppState& state);
// The same on a locked database.
std::vector<Attachment> attach_add(
    DbInner& db, const std::string& table, const std::string& row, const std::vector<std::string>& paths);

// "YYYY-MM-DD" of a time in whole seconds since 1970, in UTC; the epoch's date before it.
std::string utc_date(int64_t secs);
// The extension of a path's last component in lower case; empty when it has
// none or only a leading dot.
std::string file_kind(const std::string& path);

}  // namespace db
