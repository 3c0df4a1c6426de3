// Only what the audit log needs of field definitions is read here; automatic
// fields do nothing until field kinds can be set.
#include "db/fields.hpp"

#include "db/db_inner.hpp"
#include "util/json.hpp"

namespace db {

std::set<std::string> sensitive_columns(DbInner& db, const std::string& table_name) {
  std::set<std::string> out;
  auto text = db.get_kv("fields");
  if (!text) return out;
  try {
    kelvra::Json all = kelvra::parse_strict(*text);
    if (!all.is_object()) return {};
    auto defs = all.find("defs");
    if (defs == all.end()) return {};
    if (!defs->is_array()) return {};
    for (const auto& d : *defs) {
      kelvra::RecordReader r(d, "FieldDef");
      std::string table, column, kind;
      r.req("table", table);
      r.req("column", column);
      if (r.has("kind")) r.req("kind", kind);
      if (table == table_name && kind == "sensitive") out.insert(column);
    }
  } catch (const std::exception&) {
    return {};  // an unreadable setting defines nothing
  }
  return out;
}

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string mask_sensitive(const std::string& value) {
  size_t b = 0, e = value.size();
  while (b < e && is_space(static_cast<unsigned char>(value[b]))) ++b;
  while (e > b && is_space(static_cast<unsigned char>(value[e - 1]))) --e;
  if (b == e) return "";
  // Start offsets of the trimmed text's characters (UTF-8 lead bytes).
  std::vector<size_t> starts;
  for (size_t i = b; i < e; ++i)
    if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) starts.push_back(i);
  const std::string bullets = "\u2022\u2022\u2022\u2022";
  if (starts.size() <= 4) return bullets;
  return bullets + " " + value.substr(starts[starts.size() - 4], e - starts[starts.size() - 4]);
}

void auto_fill(DbInner&, size_t, const std::vector<int64_t>&, const std::vector<int64_t>&) {}

}  // namespace db
