// Checking command arguments by their keys: NUL in names and paths, and size limits.
#include "dispatch/arg_rules.hpp"

#include <string_view>

#include "util/error.hpp"
#include "util/user_path.hpp"

namespace dispatch {

namespace {

using kelvra::Json;

// Decides from an argument's key which check its text must pass, and refuses arguments that fail.
// refuse_args starts walk at the top of the JSON; walk asks rule_of about each key, hands a value
// with a rule to check_all, and goes deeper into values without one. check_text throws a UserError
// at the first failure, and refuse_args turns it into a returned sentence.
enum class Rule { None, Path, Name, Filter, Find };

// The text must be longer than the tail: "filePath" ends with "Path", but "Path" alone does not.
// The bare lower-case keys are therefore compared separately in rule_of.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// What a key holds, and how a sentence calls it.
Rule rule_of(std::string_view k, const char*& what) {
  if (k == "path" || k == "paths" || k == "dir" || k == "folder" || ends_with(k, "Path") || ends_with(k, "Paths") ||
      ends_with(k, "_path") || ends_with(k, "_paths") || ends_with(k, "Dir") || ends_with(k, "Folder")) {
    what = "A file path";
    return Rule::Path;
  }
  // Only these exact keys count; a key such as "nameFilter" has no rule.
  if (k == "filter" || k == "query") {
    what = "A filter";
    return Rule::Filter;
  }
  if (k == "find") {
    what = "A find text";
    return Rule::Find;
  }
  if (k == "column" || k == "columns" || k == "sort_col" || ends_with(k, "Column") || ends_with(k, "Columns") ||
      ends_with(k, "_column")) {
    what = "A column name";
    return Rule::Name;
  }
  if (k == "table" || ends_with(k, "Table")) {
    what = "A table name";
    return Rule::Name;
  }
  if (k == "label" || ends_with(k, "Label")) {
    what = "A label";
    return Rule::Name;
  }
  if (k == "name" || k == "title" || k == "actor" || k == "key" || ends_with(k, "Name") || ends_with(k, "Title") ||
      ends_with(k, "Key")) {
    // The rule is the same for all of these keys and only the wording differs: "rowKey" gives "A
    // key", "title" gives "A name".
    what = k == "actor" ? "An actor" : k == "key" || ends_with(k, "Key") ? "A key" : "A name";
    return Rule::Name;
  }
  return Rule::None;
}

// Commas go in from the right, so the positions still to come don't shift: 1234567 becomes
// 1234,567 and then 1,234,567. The index is signed because it has to fall below zero to end the
// loop.
std::string thousands(size_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// Sizes are in bytes, not characters, and a text exactly at its limit passes: a filter of 4,096
// bytes is accepted, one of 4,097 refused. Names have no length limit here.
void check_text(const std::string& s, Rule rule, const char* what) {
  // A filter or a find text is a value to match and may hold what cells hold.
  if (rule != Rule::Filter && rule != Rule::Find) kelvra::refuse_nul(s, what);
  if (rule == Rule::Path && s.size() > kelvra::kMaxPathBytes)
    throw kelvra::UserError("That path is too long (" + thousands(s.size()) + " bytes); a path can have at most " +
                            thousands(kelvra::kMaxPathBytes) + ".");
  if (rule == Rule::Filter && s.size() > kMaxFilterBytes)
    throw kelvra::UserError("That filter is too long (" + kelvra::byte_size_words(s.size()) +
                            "); a filter or condition can hold at most " + kelvra::byte_size_words(kMaxFilterBytes) +
                            ".");
  // A pattern of megabytes takes the engine minutes to try on each cell.
  if (rule == Rule::Find && s.size() > kMaxFilterBytes)
    throw kelvra::UserError("That find text is too long (" + kelvra::byte_size_words(s.size()) +
                            "); a find text can hold at most " + kelvra::byte_size_words(kMaxFilterBytes) + ".");
}

// Every text under a key with a rule (lists of names included).
void check_all(const Json& v, Rule rule, const char* what) {
  // The rule holds for all strings below the key, whatever the inner keys are called. Numbers,
  // booleans and null pass unchecked.
  if (v.is_string()) {
    check_text(v.get_ref<const std::string&>(), rule, what);
  } else if (v.is_array() || v.is_object()) {
    for (const auto& e : v) check_all(e, rule, what);
  }
}

// service_path isn't passed down, so it exempts only a "path" at the top level; a nested one is
// checked as a file path.
void walk(const Json& v, bool service_path = false) {
  if (v.is_array()) {
    for (const auto& e : v)
      if (e.is_structured()) walk(e);
    return;
  }
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const char* what = "";
    Rule rule = rule_of(it.key(), what);
    // A time-clock request's "path" is the service's, refused in that service's own words.
    if (service_path && it.key() == "path") rule = Rule::None;
    // Counts the entries before looking at the names: 16,384 pass, 16,385 are refused.
    if (it.key() == "columns" && it->is_array() && it->size() > kMaxColumns)
      throw kelvra::UserError("A table can have at most " + thousands(kMaxColumns) + " columns.");
    if (rule != Rule::None) {
      // check_all has already gone through everything under this key, so walk doesn't enter it
      // again.
      check_all(*it, rule, what);
      continue;
    }
    // "value" has no rule of its own because elsewhere it can hold cell contents; only under
    // "conds" does it get the filter's size limit. The walk below still enters the conditions and
    // checks their other keys.
    if (it.key() == "conds" && it->is_array()) {
      for (const auto& c : *it)
        if (c.is_object())
          if (auto val = c.find("value"); val != c.end() && val->is_string())
            check_text(val->get_ref<const std::string&>(), Rule::Filter, "A condition");
    }
    if (it->is_structured()) walk(*it);
  }
}

}  // namespace

std::optional<std::string> refuse_args(const Json& args, const std::string& command) {
  try {
    walk(args, command == "hourloom_get" || command == "hourloom_post" || command == "hourloom_put");
  } catch (const kelvra::UserError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace dispatch
