// Turning one HTML document into a PDF file through the shell's hidden render window.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>

#include "import_export/pdf_host.hpp"

namespace pdf {

inline constexpr const char* kWindowLabel = "qy-pdf";

// Letters and digits of any script, "-", "_" and "." stay, the rest become
// "-"; "-" and "." trimmed from both ends; "" becomes "document"; then each
// ".." becomes "-".
std::string base_name(const std::string& name);
// Removes the oldest folders (by name) past `keep`; never fails.
void prune(const std::filesystem::path& folder, size_t keep);
// A4 when the text holds "size: A4" exactly, else Letter.
bool wants_a4(const std::string& html);
// The file URL of an absolute path, every byte a URL path can't hold
// percent-encoded; "" when there is none.
std::string file_url(const std::filesystem::path& p);

// Load and print together must end within this (KELVRA_PDF_TIMEOUT_MS when set).
std::chrono::milliseconds time_limit();

// Stages the HTML in a job folder of the cache's "documents" folder, prints it
// beside it and answers the PDF's path. One job runs at a time. Throws
// kelvra::UserError with the sentence. Never call it on the main thread.
std::filesystem::path render(RenderHost& host, const std::string& name, const std::string& html);

}  // namespace pdf
