// The files form of a workspace: manifest, one CSV per table, this installation's audit and recovery files.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "versions/hooks.hpp"

namespace db {

class DbInner;
struct Dataset;

// Lower-cased; every run of characters other than ASCII letters and digits
// becomes one "_"; "_" trimmed at both ends. May be empty.
std::string slugify(const std::string& name);

// Every data table (or only those whose names the subset lists), the manifest,
// the audit file and the recovery files. Reads only; throws duck::Error (or a
// table's CSV failure) and returns no partial list. `table_text`, when given, gives
// each table file's content in place of the table's CSV.
std::vector<sync::RepoFile> workspace_to_files_only(DbInner& db, const std::vector<std::string>& subset = {},
    const std::function<std::string(const Dataset&)>& table_text = {});
// This installation's audit rows as JSON lines, oldest first.
std::string export_local_audit_jsonl(DbInner& db);
std::vector<sync::RepoFile> local_recovery_files(DbInner& db);

}  // namespace db
