// One engine instance per database file in the process: a second instance of a
// file that is open already silently loses the first one's writes.
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>

namespace db {

// Held for as long as an engine has the file open (DbInner::file_claim, or a
// read-only borrow). Waits up to `wait` while another claim on the same file
// (same canonical path, or the same file under another name) lives, then
// throws kelvra::UserError. In-memory databases need no claim.
std::shared_ptr<void> claim_file(
    const std::filesystem::path& file, std::chrono::milliseconds wait = std::chrono::seconds(5));
// Absolute, with links and "." / ".." resolved as far as the path exists.
std::filesystem::path canonical_key(const std::filesystem::path& file);
// Whether some claim holds this file now.
bool file_claimed(const std::filesystem::path& file);

}  // namespace db
