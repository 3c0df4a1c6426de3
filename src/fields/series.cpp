// Finding the most common numbered stem among values and the key after its largest number.
#include "fields/series.hpp"

#include <map>

#include "util/white_space.hpp"

namespace db {

namespace {

// Proposes the next key by splitting each value into a stem and its trailing digits, then
// continuing the stem used most. Digit runs are compared and incremented as text, so their length
// isn't bound by an integer type. A caller's start text is used only while no value ends in a
// digit; after that the existing numbering decides.
bool ends_in_digit(std::string_view v) { return !v.empty() && v.back() >= '0' && v.back() <= '9'; }

// a < b as numbers, both runs of ASCII digits.
bool less_digits(std::string_view a, std::string_view b) {
  auto strip = [](std::string_view s) {
    size_t i = s.find_first_not_of('0');
    return i == std::string_view::npos ? std::string_view{} : s.substr(i);
  };
  a = strip(a), b = strip(b);
  // Without leading zeros the longer run is the larger number, and runs of equal length compare as
  // text: 0042 is less than 100.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

std::string increment_digits(std::string digits) {
  size_t i = digits.size();
  while (i > 0) {
    --i;
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    // A 9 turns to 0 and the carry moves left, so "0199" becomes "0200".
    digits[i] = '0';
  }
  return "1" + digits;
}

std::string start_of_series(const std::vector<std::string>& values, const std::optional<std::string>& start) {
  if (start) {
    std::string s = kelvra::trimmed(*start);
    bool numbered = false;
    for (const auto& v : values)
      if (ends_in_digit(kelvra::trim_white(v))) numbered = true;
    if (!s.empty() && !numbered) return s;
  }
  return next_in_series(values);
}

std::string next_in_series(const std::vector<std::string>& values) {
  struct Series {
    size_t count = 0;
    std::string top;  // largest digit run
    size_t width = 0;
  };
  std::map<std::string, Series> by_stem;
  for (const auto& raw : values) {
    std::string_view v = kelvra::trim_white(raw);
    if (!ends_in_digit(v)) continue;
    size_t i = v.size();
    while (i > 0 && v[i - 1] >= '0' && v[i - 1] <= '9') --i;
    std::string_view stem = v.substr(0, i), digits = v.substr(i);
    Series& s = by_stem[std::string(stem)];
    ++s.count;
    // Equal numbers keep the first run seen; the width is tracked apart, since the largest number
    // needn't have the widest run.
    if (s.top.empty() || less_digits(s.top, digits)) s.top = std::string(digits);
    s.width = std::max(s.width, digits.size());
  }
  if (by_stem.empty()) return "1";
  auto best = by_stem.begin();
  // The commonest stem; among equally common ones the shortest (the empty stem first).
  for (auto it = by_stem.begin(); it != by_stem.end(); ++it)
    if (it->second.count > best->second.count ||
        (it->second.count == best->second.count && it->first.size() < best->first.size()))
      best = it;
  std::string next = increment_digits(best->second.top);
  size_t first = next.find_first_not_of('0');
  // Zeros are stripped and put back to the stem's width: INV-0099 and INV-100 give 101, then
  // "INV-0101".
  next = first == std::string::npos ? "0" : next.substr(first);
  if (next.size() < best->second.width) next.insert(0, best->second.width - next.size(), '0');
  return best->first + next;
}

}  // namespace db
