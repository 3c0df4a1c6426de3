// Rules every command's arguments meet before its body runs: no U+0000 in a
// name or a path, and sizes no one means (a path past the system's limit, a
// filter of megabytes, a table of more columns than a table can have).
#pragma once
#include <optional>
#include <string>

#include "util/json.hpp"

namespace dispatch {

// Arguments are told apart by their keys, at any depth: paths ("path", "paths",
// "…Path", "…Paths", "dir", "folder"), names ("name", "table", "column", "columns", "label",
// "title", "actor", "key" and their "…Name"-style forms), filter texts
// ("filter", "query", a condition's "value" under "conds") and find texts
// ("find"): size only. Values
// (cells, contents) keep whatever they hold. The refusal sentence, or nothing.
// `command` names the command, for the few whose "path" is no file path.
std::optional<std::string> refuse_args(const kelvra::Json& args, const std::string& command = "");

// Longest filter or condition text.
constexpr size_t kMaxFilterBytes = 4096;
// Most columns a table can have.
constexpr size_t kMaxColumns = 16384;

}  // namespace dispatch
