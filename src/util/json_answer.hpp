// Parsing a peer's JSON answer within bounds on what the parser builds.
#pragma once
#include <cstddef>
#include <string_view>

#include "util/json.hpp"

namespace kelvra {

// A peer's answer, parsed as the library parses, but refused with a JsonError
// once it holds more values or deeper nesting than any real answer: each
// value costs far more memory than its text.
inline constexpr size_t kMaxAnswerValues = 2000000;
inline constexpr int kMaxAnswerDepth = 128;
Json parse_answer(std::string_view text, size_t max_values = kMaxAnswerValues, int max_depth = kMaxAnswerDepth);

}  // namespace kelvra
