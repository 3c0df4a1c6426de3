// Placeholders are filled in one pass: inserted values are never scanned again.
#include "automations/fill.hpp"

#include <algorithm>

#include "util/ascii.hpp"
#include "util/white_space.hpp"

namespace automations {

namespace {

// Calls on(open, close) for each placeholder in turn, "{" and its first "}"
// after; answers where the text after the last one begins.
template <class F>
size_t each_placeholder(std::string_view t, F&& on) {
  size_t i = 0;
  while (i < t.size()) {
    size_t open = t.find('{', i);
    if (open == std::string_view::npos) break;
    // An inner "{" does not restart the search, so "{a{b}" is one placeholder with the key "a{b".
    size_t close = t.find('}', open + 1);
    if (close == std::string_view::npos) break;
    on(open, close);
    i = close + 1;
  }
  return i;
}

std::string_view key_of(std::string_view t, size_t open, size_t close) {
  return kelvra::trim_white(t.substr(open + 1, close - open - 1));
}

}  // namespace

std::string fill_template(std::string_view t, const RowValues& row, const std::string& today) {
  std::string out;
  out.reserve(t.size());
  size_t from = 0;
  from = each_placeholder(t, [&](size_t open, size_t close) {
    out.append(t.substr(from, open - from));
    std::string_view key = key_of(t, open, close);
    const std::string* value = nullptr;
    // Tested before the columns, so a placeholder can't reach a column named today.
    if (kelvra::ascii_ieq(key, "today")) {
      value = &today;
    } else {
      for (const auto& [name, text] : row)
        if (kelvra::ascii_ieq(name, key)) {
          value = &text;
          break;
        }
    }
    // The pointer tells a column with empty text, which fills as nothing, from an unknown key,
    // which is copied with its braces.
    if (value) out += *value;
    else out.append(t.substr(open, close - open + 1));
    from = close + 1;
  });
  // Without a placeholder, from is 0 and the whole template is copied here; an unclosed "{" also
  // arrives with this tail.
  out.append(t.substr(std::min(from, t.size())));
  return out;
}

std::vector<std::string_view> placeholder_keys(std::string_view t) {
  std::vector<std::string_view> keys;
  // The keys are views into t, so the caller must keep that text alive while using them.
  each_placeholder(t, [&](size_t open, size_t close) { keys.push_back(key_of(t, open, close)); });
  return keys;
}

std::string value_rule(const std::string& value, const RowValues& row, const std::string& today) {
  // Only the bare word counts: " Today " gives the date, while "due today" is filled as a template
  // and keeps its word.
  if (kelvra::ascii_ieq(kelvra::trim_white(value), "today")) return today;
  return fill_template(value, row, today);
}

}  // namespace automations
