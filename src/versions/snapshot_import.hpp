// Bringing a snapshot (a manifest and its table files) into the open workspace, whole or merging.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"

namespace db {

class DbInner;

// With merging off the snapshot's tables replace every table and its tab
// groups, bindings, six settings records and closed set are taken; with it on
// only tables of the same names are replaced. Guarded columns, views, fields
// and locks are merged in both modes, and a named business profile replaces
// the stored one. The new tables are loaded before anything changes and the
// rest is stored in one transaction, so a failure (a sentence, thrown as
// kelvra::UserError) leaves the workspace as it was. The open tables.
std::vector<DatasetInfo> import_repo_snapshot_merging(
    DbInner& db, const std::string& manifest, const std::map<std::string, std::string>& files, bool merging);

// A table the manifest lists without its file: the import would load it empty
// and drop every row it had here. `unsafe` when the file is no plain name.
struct MissingFile {
  std::string table;
  bool unsafe = false;
};
// The first such table; nothing when every listed file came, or the manifest
// doesn't read (the import says so itself).
std::optional<MissingFile> missing_table_file(
    const std::string& manifest, const std::map<std::string, std::string>& files);
// Throws kelvra::UserError naming the first such table; `nothing` ends the
// sentence ("nothing was pulled").
void refuse_missing_files(
    const std::string& manifest, const std::map<std::string, std::string>& files, const std::string& nothing);

}  // namespace db
