// An answer a command body already has as compact JSON text: the dispatcher sends it as it is,
// so long answers skip building and writing a tree.
#pragma once
#include <string>

#include "dispatch/command.hpp"

namespace dispatch {

// The text must be what kelvra::dump would write for the answer (kelvra::json_text writes it so).
// The body returns what this returns; the dispatcher running that body on this thread takes the text.
Json ready_answer(const Call& c, std::string json_text);

}  // namespace dispatch
