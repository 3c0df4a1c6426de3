// Search reads that a newer search text replaced: refused before they run, stopped while they run.
#include <atomic>
#include <chrono>
#include <thread>

#include "duck/duck.hpp"
#include "queries/search_turns.hpp"
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

Json r(Json body) { return Json{{"req", body}}; }

TEST(SearchTurns, AReadWhoseTextWasReplacedWhileItWaitedIsRefused) {
  GridWorkspace ws;
  std::string id = ws.add({.cols = {{"name"}}, .rows = {{"Item 1"}, {"Item 12"}, {"Bob"}}});
  std::string other = ws.add({.cols = {{"name"}}, .rows = {{"Item 1"}}});
  db::search_read_arrives("main", id, "Item 1");
  db::search_read_arrives("main", id, "Item 12");
  db::search_read_arrives("main", other, "Item 1");
  db::search_read_arrives("second", id, "Item 1");
  Json page = r({{"id", id}, {"offset", 0}, {"limit", 10}, {"filter", "Item 1"}});
  EXPECT_EQ(ws.fail("count_rows", r({{"id", id}, {"filter", "Item 1"}})), db::kSearchReplaced);
  EXPECT_EQ(ws.fail("query_page", page), db::kSearchReplaced);
  // The newest text, reads without a text, and the other table are read as ever.
  EXPECT_EQ(ws.ok("count_rows", r({{"id", id}, {"filter", "Item 12"}})), 1);
  EXPECT_EQ(ws.ok("count_rows", r({{"id", id}})), 3);
  EXPECT_EQ(ws.ok("query_page", r({{"id", id}, {"offset", 0}, {"limit", 10}})).at("rows").size(), 3u);
  EXPECT_EQ(ws.ok("count_rows", r({{"id", other}, {"filter", "Item 1"}})), 1);
  // A text from another window replaces nothing here.
  db::search_read_arrives("second", id, "Bob");
  EXPECT_EQ(ws.ok("count_rows", r({{"id", id}, {"filter", "Item 12"}})), 1);
}

TEST(SearchTurns, ANewerTextStopsAReadInItsQueryAndTheConnectionReadsOn) {
  duck::Database db(":memory:");
  duck::Connection conn(db);
  std::atomic<bool> done{false}, stopped{false};
  std::string error;
  std::thread reader([&] {
    db::SearchTurn turn("w", "t", "old", conn);
    try {
      conn.query("SELECT count(*) FROM range(100000000000) r(i) WHERE i % 7 = 3");
    } catch (const std::exception& e) {
      error = e.what();
    }
    stopped = turn.stopped();
    done = true;
  });
  // The same text, or a read of another table or window, lets it run.
  db::search_read_arrives("w", "t", "old");
  db::search_read_arrives("w", "u", "new");
  db::search_read_arrives("v", "t", "new");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; !done && std::chrono::steady_clock::now() < deadline; ++i) {
    db::search_read_arrives("w", "t", "new " + std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!done) conn.interrupt();
  reader.join();
  EXPECT_TRUE(stopped);
  EXPECT_NE(error, "");
  EXPECT_EQ(conn.query("SELECT 41 + 1").i64(0, 0), 42);
}

}  // namespace
