// The in-memory place behind the backend factory: what it keeps, "MOVED", hashes and injected failures.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "fakes/sync/fake_backend.hpp"
#include "places/place_config.hpp"
#include "util/error.hpp"
#include "versions/files_form.hpp"

namespace {

using db::sync::RepoFile;

// Pushes a small workspace through the backend factory, reads it back as snapshot, manifest and
// hashes, then moves the branch on to get one push refused and another forced. The test and the
// place share one Store, so an error planted there surfaces in the next matching call. error_of
// gives the text of a UserError, or an empty string when nothing is thrown; other exceptions pass
// through.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "";
}

TEST(FakePlace, AWorkspacePushedComesBackAsItsSnapshot) {
  auto store = std::make_shared<fake_sync::Store>();
  fake_sync::Installed on(store);
  db::PlaceConfig cfg;
  cfg.kind = "relay";
  cfg.branch = "main";
  auto place = db::sync::backend(cfg);
  EXPECT_FALSE(place->read_manifest("main")) << "a place never pushed has no manifest";
  EXPECT_FALSE(place->read_snapshot("main"));

  db::DbInner ws = db::DbInner::open_mem();
  ws.create_table_from("Sales 2024", {"a"}, {{"1"}});
  auto files = db::workspace_to_files_only(ws);
  const std::string first = place->push(files, "one");
  auto snap = place->read_snapshot(first);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->files.at("sales_2024.csv"), "a\n1\n");
  EXPECT_EQ(*place->read_manifest("main"), snap->manifest);
  auto hashes = place->file_hashes(first);
  ASSERT_TRUE(hashes);
  // Hashes are keyed by the full path, the snapshot's files by bare file name.
  EXPECT_EQ(hashes->at("kelvra/tables/sales_2024.csv"), fake_sync::sha256_hex("a\n1\n"));

  const std::string second = place->push({{"kelvra/tables/sales_2024.csv", "a\n2\n"}}, "two");
  // The branch now stands at second, so an unforced push onto first is refused.
  EXPECT_EQ(error_of([&] { place->push_onto({}, "late", "main", first, std::nullopt, false); }), "MOVED");
  EXPECT_NE(place->push_onto({}, "forced", "main", first, second, true), "");
  auto log = place->history("main", 10);
  // The forced commit sits directly on first, so second drops out of the log and two entries
  // remain, not three.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].parent, first);

  store->errors["read_table"] = "The place is down.";
  EXPECT_EQ(error_of([&] { place->read_table("main", "sales_2024.csv"); }), "The place is down.");
  EXPECT_EQ(store->count("read_table"), 1);
}

}  // namespace
