// Minimal forms of the audit writer, the actor and the text filter, enough for
// the workspace store; their owners' full versions replace this file.
#include "db/standins.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/unicode.hpp"

namespace db {

std::string where_clause(const std::vector<ColumnInfo>& columns, const std::string& query) {
  if (columns.empty() || query.empty()) return "";
  std::vector<std::string> pieces;
  size_t start = 0;
  const std::string sep = "\x1f";
  while (true) {
    size_t at = query.find(sep, start);
    std::string p = query.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!p.empty()) pieces.push_back(p);
    if (at == std::string::npos) break;
    start = at + sep.size();
  }
  if (pieces.empty()) return "";
  std::string out = " WHERE (";
  bool first = true;
  for (const auto& p : pieces) {
    for (const auto& c : columns) {
      if (!first) out += " OR ";
      first = false;
      out += "CAST(" + qident(c.name) + " AS VARCHAR) ILIKE " + like_literal(p) + " ESCAPE '\\'";
    }
  }
  return out + ")";
}

std::string DbInner::actor() {
  if (actor_override) {
    std::string a = kelvra::trim_ws(*actor_override);
    if (!a.empty()) return a;
  }
  std::string n = kelvra::trim_ws(identity_name);
  return n.empty() ? "You" : n;
}

void DbInner::audit_at(size_t pos, const std::string& action, const std::string& detail, std::optional<int64_t> rid,
                       std::optional<size_t> col) noexcept {
  if (trial_mode || pos >= datasets.size()) return;
  try {
    audit_seq += 1;
    const auto& d = datasets[pos].info;
    std::vector<duck::Bind> b;
    b.emplace_back(static_cast<int64_t>(audit_seq));
    for (std::string t : {now_ts(), actor(), d.id, d.name, action, detail}) b.emplace_back(std::move(t));
    b.push_back(rid ? duck::Bind(*rid) : duck::Bind());
    b.push_back(col ? duck::Bind(static_cast<int64_t>(*col)) : duck::Bind());
    b.push_back(install_id + ":" + std::to_string(audit_seq));
    conn->query(
        "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        b);
    try_set_kv("audit_seq", std::to_string(audit_seq));
  } catch (const std::exception&) {
  }
}

}  // namespace db
