// The stand-in's organisation: what it keeps and how its paths answer.
#include "fakes/hourloom/organisation.hpp"

#include <strings.h>

#include <algorithm>
#include <set>

namespace fake_hourloom {

namespace {

using J = nlohmann::ordered_json;

Answer refused(int status, const std::string& code, const std::string& message) {
  return {status, J{{"error", {{"code", code}, {"message", message}}}}};
}

// A missing key, a null or a value of another type all read as "", so callers needn't check first.
std::string text(const J& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Two empty values don't count as the same; otherwise employees without an e-mail would all match
// an item without one.
bool same(const std::string& a, const std::string& b) { return !a.empty() && strcasecmp(a.c_str(), b.c_str()) == 0; }

// An absent parameter and an empty one both give "", which is why page() uses count() to see
// whether "since" was sent.
std::string query(const std::multimap<std::string, std::string>& q, const char* key) {
  auto it = q.find(key);
  return it == q.end() ? "" : it->second;
}

bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

// The id decides: a known one is replaced in its place in the list, a new one goes to the end.
// Employees without an id share the id "" and replace one another.
void Organisation::employee(J e) {
  for (auto& had : employees_)
    if (text(had, "id") == text(e, "id")) return void(had = std::move(e));
  employees_.push_back(std::move(e));
}

// Shifts aren't among these because they have their own store and path, and take "from".
const char* const kFeeds[] = {"work", "contracts", "quotes", "payments"};

bool Organisation::has_feed(const std::string& kind) {
  for (const char* k : kFeeds)
    if (kind == k) return true;
  return false;
}

// records holds the latest state by id, and changes gets the id again on each put. Putting w1
// twice without a version leaves one record at version 2 and two entries for w1, so a reader past
// the first still learns of the second.
J Organisation::put_on(Feed& f, J r) {
  std::string id = text(r, "id");
  auto had = f.records.find(id);
  if (!r.contains("version")) r["version"] = had == f.records.end() ? 1 : had->second.value("version", 0) + 1;
  f.records[id] = r;
  f.changes.push_back(id);
  return r;
}

// put_on() replaces the whole record, so an approval mark is carried over when the new shift
// doesn't bring its own.
J Organisation::shift(J s) {
  auto had = shifts_.records.find(text(s, "id"));
  if (had != shifts_.records.end() && !s.contains("approved_in_kelvra") && had->second.contains("approved_in_kelvra"))
    s["approved_in_kelvra"] = had->second["approved_in_kelvra"];
  return put_on(shifts_, std::move(s));
}

J Organisation::record(const std::string& kind, J r) { return put_on(feeds_[kind], std::move(r)); }

// Cursors are "c" and a place on the change list. Shifts take "from", the first day wanted.
Answer Organisation::page(const Feed& f, const std::string& kind, const std::multimap<std::string, std::string>& q) {
  size_t limit = 500;
  // At least 1, since a page of 0 would hand back the same cursor with "more" set for ever.
  if (auto l = query(q, "limit"); !l.empty()) limit = std::max<size_t>(1, std::stoul(l));
  size_t at = 0;
  if (q.count("since")) {
    std::string c = query(q, "since");
    // A cursor equal to the length of the change list is valid: it is what a reader who has caught
    // up holds, and it gives an empty page.
    if (c.size() < 2 || c[0] != 'c' || c.find_first_not_of("0123456789", 1) != std::string::npos ||
        std::stoul(c.substr(1)) > f.changes.size())
      return refused(400, "bad_cursor", "That cursor isn't one Hourloom gave out.");
    at = std::stoul(c.substr(1));
  }
  std::string from = kind == "shifts" ? query(q, "from") : "";
  J out = J::array();
  std::set<std::string> seen;
  // The cursor also moves past entries that are filtered out or repeated. With changes a, b, a and
  // a limit of 2, the first page holds a and b with next "c2" and more true; the second holds a
  // again, with next "c3" and more false.
  for (; at < f.changes.size() && out.size() < limit; ++at) {
    const std::string& id = f.changes[at];
    // This is the record as it stands now, so an old entry on the change list shows the newest
    // content.
    const J& r = f.records.at(id);
    // The first ten characters of a time such as 2026-03-05T08:00 are its day, and days in that
    // form sort correctly as text. A shift without clock_in has "", which sorts before any "from"
    // and is left out when one is given.
    std::string day = r.contains("clock_in") ? text(r["clock_in"], "at").substr(0, 10) : "";
    if (!from.empty() && day < from) continue;
    if (seen.insert(id).second) out.push_back(r);
  }
  return {200, J{{kind, out}, {"next", "c" + std::to_string(at)}, {"more", at < f.changes.size()}}};
}

Answer Organisation::approve(const std::string& id, const J& body) {
  auto s = shifts_.records.find(id);
  if (s == shifts_.records.end()) return refused(404, "no_shift", "Hourloom has no such shift.");
  // The unlike defaults, -1 and 0, keep a body without a version from matching a shift without
  // one.
  if (!body.is_object() || body.value("version", -1) != s->second.value("version", 0))
    return refused(409, "changed", "The shift changed in Hourloom since that version.");
  // Withdrawals are noted here as well as approvals; refused requests have already returned.
  approvals_.push_back(J{
      {"id", id}, {"version", body["version"]}, {"approved", body.value("approved", false)}, {"by", text(body, "by")}});
  // Written straight into the record, not through put_on(), so neither the version nor the change
  // list moves and the approval doesn't come back to readers as a change.
  if (body.value("approved", false)) s->second["approved_in_kelvra"] = J{{"version", body["version"]}};
  else s->second.erase("approved_in_kelvra");
  return {200, J{{"ok", true}}};
}

// A person item links onto the employee with its id, e-mail or number; anybody else is created.
Answer Organisation::put_people(const J& body, bool dry) {
  J results = J::array();
  for (const J& item : body.value("items", J::array())) {
    std::string ref = text(item, "ref");
    // The first employee in list order that matches on id, e-mail or number is taken, even if a
    // later one matches on the id.
    J* found = nullptr;
    for (auto& e : employees_)
      if ((item.contains("hourloom_id") && item["hourloom_id"].is_string() &&
              text(e, "id") == text(item, "hourloom_id")) ||
          same(text(e, "email"), text(item, "email")) || same(text(e, "number"), text(item, "number")))
        found = found ? found : &e;
    // "link" means the employee had no kelvra_ref yet, "update" that one was there already.
    std::string result = found ? (text(*found, "kelvra_ref").empty() ? "link" : "update") : "create";
    // The counter moves in dry runs too, so a dry run that names hp-1 is followed by a real one
    // that names hp-2.
    std::string id = found ? text(*found, "id") : "hp-" + std::to_string(++made_);
    if (!dry) {
      // Starting from a copy keeps fields the item doesn't carry, such as "active". The fields set
      // below are overwritten, with null where the item leaves out an e-mail or number.
      J e = found ? *found : J{{"id", id}, {"active", true}};
      std::string name =
          text(item, "first_name") + (text(item, "last_name").empty() ? "" : " " + text(item, "last_name"));
      e["name"] = name;
      e["first_name"] = item.value("first_name", J());
      e["last_name"] = item.value("last_name", J());
      e["email"] = item.value("email", J());
      e["number"] = item.value("number", J());
      e["kelvra_ref"] = ref;
      // Adding an employee can move the vector's contents, so found must not be used after this;
      // result and id were worked out before.
      employee(e);
    }
    results.push_back(J{{"ref", ref}, {"result", result}, {"message", ""}, {"hourloom_id", id}});
  }
  return {200, J{{"results", results}}};
}

std::optional<Answer> Organisation::serve(const std::string& method, const std::string& path,
    const std::multimap<std::string, std::string>& q, const std::string& body) {
  // Malformed JSON doesn't throw here but gives a discarded value, which is_object() turns down;
  // an empty body becomes null.
  J b = body.empty() ? J() : J::parse(body, nullptr, false);
  // Noted before any routing, so dry runs and PUTs that no path below answers are kept as well.
  if (method == "PUT") puts_.push_back(J{{"path", path}, {"dry_run", query(q, "dry_run") == "1"}, {"body", b}});
  if (method == "GET" && path == "/v1/employees") return Answer{200, J{{"employees", employees_}}};
  if (method == "GET" && path == "/v1/shifts") return page(shifts_, "shifts", q);
  // Customers come back as sent; services are none.
  if (method == "GET" && path == "/v1/customers") return Answer{200, J{{"customers", customers_}}};
  if (method == "GET" && path == "/v1/services") return Answer{200, J{{"services", J::array()}}};
  // Dropping the four characters of "/v1/" turns "/v1/work" into the feed name "work".
  if (method == "GET" && starts(path, "/v1/") && has_feed(path.substr(4)))
    return page(feeds_[path.substr(4)], path.substr(4), q);
  // The prefix is 11 characters and "/approval" 9, so a path longer than 20 has an id between
  // them: "/v1/shifts/s1/approval" has 22 and gives "s1".
  if (method == "POST" && starts(path, "/v1/shifts/") && path.size() > 20 && path.ends_with("/approval"))
    return approve(path.substr(11, path.size() - 11 - 9), b);
  if (method == "PUT" && path == "/v1/employees") return put_people(b, query(q, "dry_run") == "1");
  if (method == "PUT" && path == "/v1/settings")
    return Answer{200, J{{"ok", true}, {"time_off", {{"skipped", J::array()}}}}};
  // Has to stay below employees and settings, which it would otherwise swallow. Any other list is
  // acknowledged item by item, but customers alone are stored.
  if (method == "PUT" && starts(path, "/v1/")) {
    J results = J::array();
    bool dry = query(q, "dry_run") == "1";
    for (const J& item : b.is_object() ? b.value("items", J::array()) : J::array()) {
      std::string id = "hx-" + std::to_string(++made_);
      if (path == "/v1/customers") {
        const J* found = nullptr;
        for (const auto& c : customers_)
          if (text(c, "kelvra_ref") == text(item, "ref")) found = &c;
        // A customer known by its ref keeps its stored record and lends its id to the result. The
        // number drawn above is then skipped.
        if (found) id = text(*found, "id");
        else if (!dry)
          customers_.push_back(
              J{{"id", id}, {"name", item.value("name", J())}, {"active", true}, {"kelvra_ref", text(item, "ref")}});
        results.push_back(J{
            {"ref", text(item, "ref")}, {"result", found ? "update" : "create"}, {"message", ""}, {"hourloom_id", id}});
        continue;
      }
      // Nothing is kept for these lists, so sending an item again answers "create" again, with a
      // new id.
      results.push_back(J{{"ref", text(item, "ref")}, {"result", "create"}, {"message", ""}, {"hourloom_id", id}});
    }
    return Answer{200, J{{"results", results}}};
  }
  // With no answer from here, StandIn replies 404.
  return std::nullopt;
}

std::optional<Answer> Organisation::test_api(
    const std::string& method, const std::string& path, const std::string& body) {
  J b = J::parse(body.empty() ? "null" : body, nullptr, false);
  if (method == "POST" && path == "/test/employees" && b.is_object()) {
    employee(b);
    return Answer{200, J{{"ok", true}}};
  }
  if (method == "POST" && path == "/test/shifts" && b.is_object()) return Answer{200, shift(b)};
  // A customer as Hourloom has it (a lead on its sales tab, say), replacing the one with its id.
  if (method == "POST" && path == "/test/customers" && b.is_object()) {
    auto had =
        std::find_if(customers_.begin(), customers_.end(), [&](const J& c) { return text(c, "id") == text(b, "id"); });
    if (had != customers_.end()) *had = b;
    else customers_.push_back(b);
    return Answer{200, J{{"ok", true}}};
  }
  // Many at once, for benchmarks.
  if (method == "POST" && path == "/test/shifts" && b.is_array()) {
    // Moving the elements out leaves the array its length, so the count below is still right.
    for (J& one : b) shift(std::move(one));
    return Answer{200, J{{"ok", true}, {"count", b.size()}}};
  }
  // Work items, contracts, quotes and payments: one, or a list.
  if (method == "POST" && starts(path, "/test/") && has_feed(path.substr(6)) && (b.is_object() || b.is_array())) {
    // A single record comes back as stored, with its version filled in; a list gets just the
    // count.
    if (b.is_object()) return Answer{200, record(path.substr(6), b)};
    for (J& one : b) record(path.substr(6), std::move(one));
    return Answer{200, J{{"ok", true}, {"count", b.size()}}};
  }
  if (method == "GET" && path == "/test/state")
    return Answer{
        200, J{{"employees", employees_}, {"customers", customers_}, {"approvals", approvals_}, {"puts", puts_}}};
  return std::nullopt;
}

}  // namespace fake_hourloom
