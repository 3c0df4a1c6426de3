// The window session's records against their stored JSON text, filled and default.
#include "support/record_bytes.hpp"
#include "windows/session.hpp"

namespace {

using namespace windows;

TEST(Records, WindowSessionStaysAsStored) {
  SavedWin side{"side-3", "Books", -20, 40, 900, 700, true, "ws2"};
  SavedWin main{"main", "Kelvra", 10, 20, 1200, 800, false, std::nullopt};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "SavedWin", side);
  record_bytes::both(cases, "Session", Session{main, true, {side, side}});
  record_bytes::check("windows", cases);
}

}  // namespace
