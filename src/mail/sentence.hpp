// A client's own description placed into a sentence: first letter upper case, no full stop of its own.
#pragma once
#include <string>

namespace mail {

inline std::string as_sentence_part(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

}  // namespace mail
