// Writing a business document's page to a private file and opening it in the default program.
#pragma once
#include <filesystem>
#include <string>

namespace db {

// Every character that is not a Unicode letter or digit and not "_" becomes
// "-", one for one; an empty name gives "document". No name leaves the folder.
std::string document_stem(const std::string& name);
// The private folder the pages go to: $XDG_RUNTIME_DIR/kelvra-documents, else
// one under the user's cache folder. Made 0700 when missing; refused when it
// is a link or another user's. Throws kelvra::UserError with the system's text.
std::filesystem::path documents_folder();
// Writes the page as "{stem}.html" there (a new 0600 file renamed over any
// earlier one) and opens it; the file stays when the opener fails.
std::filesystem::path open_document(const std::string& name, const std::string& html);

}  // namespace db
