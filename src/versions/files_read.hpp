// Reading a place's files form back: the manifest's table list and records, list merges, audit and recovery merges.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "queries/page_types.hpp"
#include "relations/relationships.hpp"

namespace db {

class DbInner;

struct ManifestTable {
  std::string name;
  std::string file;
  std::vector<std::string> columns;
};

// Readers never fail: bad JSON or a missing or mistyped key gives an empty
// list, nothing, or (guarded) the empty record.
std::vector<ManifestTable> parse_manifest_tables(const std::string& manifest);
std::optional<Locks> parse_manifest_locks(const std::string& manifest);
std::optional<Views> parse_manifest_views(const std::string& manifest);
std::optional<Fields> parse_manifest_fields(const std::string& manifest);
std::optional<Relationships> parse_manifest_relationships(const std::string& manifest);
Guarded parse_manifest_guarded(const std::string& manifest);

// An incoming item replaces the first local item with its key, in place;
// others are appended. Views match on table, scope and the name ignoring
// ASCII case; field definitions on table and column.
Views merge_views(const Views& local, const std::vector<SavedView>& incoming);
Fields merge_fields(const Fields& local, const std::vector<FieldDef>& incoming);
// Each of the four lists merged on its own: links on (from_table,
// from_column), lookups, rollups and derived columns on (table, column).
Relationships merge_relationships(const Relationships& local, const Relationships& incoming);

// Pulled audit files into __audit by uid, skipping entries already here and
// this installation's own; the number of lines it tried to insert. Never fails.
size_t merge_audit_jsonl(DbInner& db, const std::vector<std::string>& texts);
// Pulled recovery files into __recovery by uid; the number it tried to insert.
size_t merge_recovery_files(DbInner& db, const std::vector<std::string>& texts);

// “A”; “A” and “B”; “A”, “B” and “C”. At least one name.
std::string plain_list(const std::vector<std::string>& names);

}  // namespace db
