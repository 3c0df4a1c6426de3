// What deleting and renaming a table ask of tab groups and attachments, and
// what a download asks of the attachments.
#pragma once
#include <map>
#include <string>

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

// Removes the table id from every group (empty groups stay) and saves the
// groups. Never fails.
void tab_groups_forget(DbInner& db, const std::string& dsid);
// The table's attachment records take its new name, so its files stay with
// its rows. A list that can't be read is left alone. Never fails.
void attachments_follow_table_rename(DbInner& db, const std::string& old, const std::string& fresh);
// Attachments a back-up carried: each record (the stored list's text) of a
// table in `tables` (name in the back-up → name now) whose file came along
// (`files`, id → bytes) is written into the workspace's folder under its id
// and added under the table's new name. Never fails.
void attachments_bring_back(DbInner& db, const std::string& records, const std::map<std::string, std::string>& tables,
    const std::map<std::string, std::string>& files);
// attach_add_here with one path: the new attachment's name. Throws
// kelvra::UserError with attach_add_here's sentence.
std::string attach_one_here(
    kelvra::AppState& state, const std::string& table, const std::string& row, const std::string& path);

}  // namespace db
