// Search reads (counts and pages) a newer search text has replaced: skipped before they run, stopped while they run.
#pragma once
#include <string>

#include "util/json.hpp"

namespace duck {
class Connection;
}

namespace db {

// The answer of a read whose search text was replaced before it finished.
inline constexpr const char* kSearchReplaced = "A newer search replaced this one.";

// As a read with a search text arrives from a window, before it waits its turn: that text is now the
// window's newest for the table, and a read of the table with another text from the window stops.
// Reads without a text (filters, totals, plain pages) neither replace nor are replaced.
void search_read_arrives(const std::string& window, const std::string& table_id, const std::string& filter);
// The same for a count_rows or query_page request as the page sends it ({req: {id, filter, …}}); anything else
// is let be. Answers whether it is a search read (one with a text), which may take a while.
bool search_request_arrives(const std::string& command, const std::string& window, const kelvra::Json& args);

// Held around one read: refuses at once with kSearchReplaced when its text was replaced while it waited,
// and lets a newer text stop it on its connection while it runs.
class SearchTurn {
 public:
  SearchTurn(const std::string& window, const std::string& table_id, const std::string& filter, duck::Connection& conn);
  ~SearchTurn();
  SearchTurn(const SearchTurn&) = delete;
  SearchTurn& operator=(const SearchTurn&) = delete;
  // Whether a newer text stopped it: its failure is then kSearchReplaced.
  bool stopped() const;

 private:
  struct Running* r_ = nullptr;
};

}  // namespace db
