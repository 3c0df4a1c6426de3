// Workspace folders beside database files, found by their marker file, and the
// marker reader that account folders share.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace db {

inline constexpr const char* kWorkspaceMarker = ".kelvra-workspace";

// A file-system-safe name: never empty, at most 80 characters.
std::string safe_file_name(const std::string& text);
// A free folder name inside parent for a workspace of that name and key.
std::string folder_name_for(const std::string& name, const std::string& key, const std::filesystem::path& parent);
// The workspace marker with key as its first line; failures are dropped.
void write_marker(const std::filesystem::path& folder, const std::string& key);
// Removes the ".part-{pid}-{n}" copies that a killed process left in an attachments folder.
void sweep_attachment_parts(const std::filesystem::path& folder);
// The trimmed first line of folder/file_name; nothing when missing, unreadable or blank.
std::optional<std::string> marker_in(const std::filesystem::path& folder, const std::string& file_name);
// Seconds since 1970; 0 before that.
uint64_t unix_now();
// The folder key of a database file: its name without the last extension.
std::string folder_key(const std::filesystem::path& db_file);
// The folder beside the database file whose marker names it; nothing when
// there is none yet. Makes nothing.
std::optional<std::filesystem::path> marked_folder(const std::filesystem::path& db_file);

}  // namespace db
