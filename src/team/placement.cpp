// Placing merged rows and columns where theirs has them.
#include "team/placement.hpp"

#include <algorithm>
#include <map>

#include "compare/csv_cells.hpp"

namespace db::team {

// Rearranges a finished merge so that rows and columns stand where theirs has them, without
// changing any cell. placed_apply runs the plain merge, asks team_order for the order of shared
// rows and new_row_anchors for the place of new ones, and slots added columns in with column_slot.
// Rows are named by their index in mine until the end, when they become positions in the merged
// table. Where no order or anchor can be worked out, the plain merge's order stays.
std::optional<std::vector<size_t>> new_row_anchors(const merge3::Table& mine, const merge3::Plan& plan,
    const merge3::Table& theirs, const std::vector<uint8_t>& dropped) {
  const auto matched = merge3::match(std::nullopt, mine, theirs);
  const auto merged = plan.columns(mine.header);
  // For each merged column, its index in theirs. SIZE_MAX marks a column theirs lacks, which
  // same_row reads as an empty cell.
  std::vector<size_t> tcol(merged.size(), SIZE_MAX);
  for (size_t j = 0; j < merged.size(); ++j)
    for (size_t c = 0; c < theirs.header.size(); ++c)
      if (theirs.header[c] == merged[j]) {
        tcol[j] = c;
        break;
      }
  auto same_row = [&](size_t t, const std::vector<std::string>& row) {
    for (size_t j = 0; j < merged.size() && j < row.size(); ++j) {
      std::string_view v = tcol[j] == SIZE_MAX ? std::string_view() : theirs.rows.cell(t, tcol[j]);
      if (v != row[j]) return false;
    }
    return true;
  };
  // Walks theirs once, looking for the plan's new rows in the plan's order. If theirs is A, N1, B,
  // N2 and A and B are rows 0 and 1 of mine, the anchors are 0 and 1; with B dropped, N2 is
  // anchored to 0 as well.
  std::vector<size_t> after;
  size_t last_mine = kFirst;
  size_t k = 0;
  for (size_t t = 0; t < theirs.rows.size() && k < plan.add_rows.size(); ++t) {
    if (const size_t m = matched.theirs_mine[t]; m != merge3::Matched::npos) {
      if (m < dropped.size() && !dropped[m]) last_mine = m;
      continue;
    }
    // An unmatched row that isn't the next planned one is passed over, so k moves only on a full
    // match.
    if (!same_row(t, plan.add_rows[k])) continue;
    after.push_back(last_mine);
    ++k;
  }
  // A partial list would leave some new rows without a place, so the whole result is given up.
  if (k != plan.add_rows.size()) return std::nullopt;
  return after;
}

std::optional<std::vector<size_t>> team_order(const std::optional<merge3::Table>& base, const merge3::Table& mine,
    const merge3::Table& theirs, const std::vector<uint8_t>& dropped) {
  if (!base) return std::nullopt;
  return team_order(merge3::match(base, mine, theirs), dropped);
}

std::optional<std::vector<size_t>> team_order(const merge3::Matched& m, const std::vector<uint8_t>& dropped) {
  constexpr size_t npos = merge3::Matched::npos;
  auto alive = [&](size_t i) { return i != npos && i < dropped.size() && !dropped[i]; };
  // Rows all three hold, each named by its index in mine.
  std::vector<size_t> b_seq, m_seq, t_seq;
  for (size_t b = 0; b < m.base_mine.size(); ++b)
    if (alive(m.base_mine[b]) && m.base_theirs[b] != npos) b_seq.push_back(m.base_mine[b]);
  for (size_t t = 0; t < m.theirs_mine.size(); ++t)
    if (alive(m.theirs_mine[t]) && m.theirs_base[t] != npos) t_seq.push_back(m.theirs_mine[t]);
  std::vector<size_t> slots;  // positions in the alive list that hold shared rows
  std::vector<size_t> alive_rows;
  for (size_t i = 0; i < m.mine_base.size(); ++i) {
    if (!alive(i)) continue;
    // Mine A X B C with X only in mine, against theirs C A B, gives slots 0, 2, 3 and t_seq 3, 0,
    // 2. The result is 3, 1, 0, 2, so X keeps its position while the shared rows move around it.
    if (m.mine_base[i] != npos && m.mine_theirs[i] != npos) {
      m_seq.push_back(i);
      slots.push_back(alive_rows.size());
    }
    alive_rows.push_back(i);
  }
  // Goes on only when mine kept the base's order and theirs changed it. The loop below needs t_seq
  // to be as long as slots, which rests on the pairing being the same seen from each table.
  if (m_seq != b_seq || t_seq == b_seq) return std::nullopt;
  for (size_t j = 0; j < slots.size(); ++j) alive_rows[slots[j]] = t_seq[j];
  return alive_rows;
}

size_t column_slot(const std::vector<std::string>& cols, const std::vector<std::string>& theirs, const std::string& c) {
  auto it = std::find(theirs.begin(), theirs.end(), c);
  if (it == theirs.end()) return cols.size();
  // Steps left from c until a column is found that cols has too. With theirs id, name, phone and
  // cols id, email, phone skips the absent name, finds id at 0 and goes in at 1.
  while (it != theirs.begin()) {
    --it;
    if (auto p = std::find(cols.begin(), cols.end(), *it); p != cols.end())
      return static_cast<size_t>(p - cols.begin()) + 1;
  }
  return 0;
}

merge3::Table placed_apply(const std::optional<merge3::Table>& base, const merge3::Table& mine,
    const merge3::Plan& plan, const merge3::Table& theirs) {
  merge3::Table merged = merge3::apply(mine, plan);
  std::vector<uint8_t> dropped(mine.rows.size(), 0);
  for (size_t r : plan.drop_rows)
    if (r < dropped.size()) dropped[r] = 1;
  auto order = team_order(base, mine, theirs, dropped);
  auto anchors = new_row_anchors(mine, plan, theirs, dropped);
  const bool moves_columns = !plan.add_columns.empty();
  // Nothing to move. The check on add_rows is needed because a plan without new rows gives an
  // empty list of anchors, not a missing one.
  if (!order && (!anchors || plan.add_rows.empty()) && !moves_columns) return merged;

  // Merged rows: mine's survivors in index order, then the new rows.
  std::vector<size_t> pos_of(mine.rows.size(), SIZE_MAX);
  size_t alive_count = 0;
  std::vector<size_t> alive;
  for (size_t i = 0; i < mine.rows.size(); ++i)
    if (!dropped[i]) {
      // With row 1 of 4 dropped, rows 0, 2 and 3 get positions 0, 1 and 2, and the new rows start
      // at 3.
      pos_of[i] = alive_count++;
      alive.push_back(i);
    }
  if (order) alive = *order;
  std::vector<size_t> rows;  // merged row positions in their final order
  rows.reserve(merged.rows.size());
  if (anchors && !plan.add_rows.empty()) {
    // New rows sharing an anchor keep the plan's order. kFirst can't clash with a row index, as it
    // is SIZE_MAX.
    std::map<size_t, std::vector<size_t>> groups;
    for (size_t k = 0; k < anchors->size(); ++k) groups[(*anchors)[k]].push_back(alive_count + k);
    auto put_group = [&](size_t anchor) {
      if (auto g = groups.find(anchor); g != groups.end()) rows.insert(rows.end(), g->second.begin(), g->second.end());
    };
    put_group(kFirst);
    for (size_t i : alive) {
      rows.push_back(pos_of[i]);
      put_group(i);
    }
  } else {
    for (size_t i : alive) rows.push_back(pos_of[i]);
    for (size_t k = 0; k < plan.add_rows.size(); ++k) rows.push_back(alive_count + k);
  }

  // Columns: the kept ones in order, each added one at its slot.
  const size_t kept = merged.header.size() - plan.add_columns.size();
  std::vector<std::string> cols(merged.header.begin(), merged.header.begin() + static_cast<std::ptrdiff_t>(kept));
  std::vector<size_t> from;
  for (size_t c = 0; c < kept; ++c) from.push_back(c);
  // cols grows as the loop runs, so an added column can stand after one added just before it. from
  // takes the same insertions, to keep naming each column's place in the merged table.
  for (size_t a = 0; a < plan.add_columns.size(); ++a) {
    const size_t at = column_slot(cols, theirs.header, plan.add_columns[a]);
    cols.insert(cols.begin() + static_cast<std::ptrdiff_t>(at), plan.add_columns[a]);
    from.insert(from.begin() + static_cast<std::ptrdiff_t>(at), kept + a);
  }

  histdiff::CsvCells::Writer w;
  for (const auto& h : cols) w.cell(h);
  w.end_record();
  for (size_t r : rows) {
    for (size_t c : from) w.cell(merged.rows.cell(r, c));
    w.end_record();
  }
  return merge3::Table::parse(std::string(std::move(w).finish().text()));
}

}  // namespace db::team
