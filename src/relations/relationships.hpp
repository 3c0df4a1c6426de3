// The relationship definitions of a workspace (links, lookups, rollups, derived
// columns), their one JSON form and strict reader, and their stored record.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/filters.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;
struct Dataset;

struct Link {
  std::string from_table;
  std::string from_column;
  std::string to_table;
  std::string to_column;
  std::string display;
  bool broken = false;
};

struct Lookup {
  std::string table;
  std::string column;
  std::string via;
  std::string field;
  bool frozen = false;
  bool broken = false;
};

struct Rollup {
  std::string table;
  std::string column;
  std::string from_table;
  std::string via_column;
  std::string op;
  std::string field;
  std::string field2;
  std::string skip_column;
  std::string skip_value;
  std::vector<Cond> filters;
  bool broken = false;
};

struct Derived {
  std::string table;
  std::string column;
  std::string op;
  std::string field;
  std::string field2;
  bool broken = false;
};

struct Relationships {
  std::vector<Link> links;
  std::vector<Lookup> lookups;
  std::vector<Rollup> rollups;
  std::vector<Derived> derived;

  std::string to_json() const;
};

void to_json(kelvra::Json& j, const Link& v);
void to_json(kelvra::Json& j, const Lookup& v);
void to_json(kelvra::Json& j, const Rollup& v);
void to_json(kelvra::Json& j, const Derived& v);
void to_json(kelvra::Json& j, const Relationships& v);
void read_value(const kelvra::Json& j, Link& v);
void read_value(const kelvra::Json& j, Lookup& v);
void read_value(const kelvra::Json& j, Rollup& v);
void read_value(const kelvra::Json& j, Derived& v);
void read_value(const kelvra::Json& j, Relationships& v);

// The stored record; empty when absent or unreadable. Never fails.
Relationships relationships(DbInner& db);
// For a change: absent reads as empty, an unreadable text or a failed read refuses.
Relationships relationships_for_change(DbInner& db);
// The stored record when it can be read safely (absent: empty), none when the
// stored text is unreadable, so silent writers leave it alone.
std::optional<Relationships> relationships_if_readable(DbInner& db);
// Writes the compact form; throws duck::Error when the write fails.
void save_relationships(DbInner& db, const Relationships& r);
// The same with the failure dropped; false when it failed. Nothing in a trial.
bool save_relationships_quietly(DbInner& db, const Relationships& r);
// Recomputes the broken flags of links and lookups and stores the record.
void revalidate_relationships(DbInner& db);

// The first table (closed ones included) with that display name, or null.
Dataset* find_table(DbInner& db, const std::string& name);
bool has_column(const Dataset& d, const std::string& column);
// The first sound link of (table, column), or null.
const Link* link_of(const Relationships& r, const std::string& table, const std::string& column);
// The link's label column: display when not blank, else to_column.
std::string label_column(const Link& l);

}  // namespace db
