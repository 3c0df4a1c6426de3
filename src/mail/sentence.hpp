// A client's own description placed into a sentence: first letter upper case, no full stop of its own.
#pragma once
#include <string>

namespace mail {

// A value quoted in a sentence: the sentence travels as C text and would end at a NUL, so it shows as "␀".
inline std::string shown(std::string s) {
  for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', at)) s.replace(at, 1, "\u2400");
  return s;
}

inline std::string as_sentence_part(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

}  // namespace mail
