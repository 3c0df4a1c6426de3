#pragma once
// A failure the user sees: the exact sentence travels to the page unchanged.
#include <stdexcept>
#include <string>

namespace kelvra {

struct UserError : std::runtime_error {
  explicit UserError(const std::string& sentence) : std::runtime_error(sentence) {}
};

}  // namespace kelvra
