// lan-self.json, lan-paired.json, lan-forgotten.json and the key-ring entries, as files and entries after each operation.
#include <fstream>
#include <sstream>

#include "lan/fixture.hpp"

using namespace lan_pair;
using lan_test::LanFixture;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened reads as an empty string rather than an error, so a test on a
// missing file fails at its comparison of the text.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Opening truncates, so whatever the file held before is replaced. The unnamed stream closes at
// the end of the statement, which puts the text on disk before the next call reads it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// An empty string passes too, so callers check the length separately.
bool is_lower_hex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

}  // namespace

struct LanIdentity : LanFixture {
  fs::path self() { return dir / "lan-self.json"; }
};

// Works in a directory of its own, so set_auto is the first call there and has to make the id
// itself. A call that succeeds gives a result that tests false, hence ASSERT_FALSE around the
// writes.
TEST_F(LanIdentity, SelfIdIsMadeOnceAndAutoFollowsIt) {
  testing_support::TempDir fresh{"kelvra-lan-fresh"};
  ASSERT_FALSE(set_auto(fresh.path, true));
  std::string text = read(fresh.path / "lan-self.json");
  auto j = kelvra::Json::parse(text);
  std::string made = j["id"];
  // The whole text is compared, which fixes the key order, id before auto, and the compact form
  // without spaces.
  EXPECT_EQ(text, "{\"id\":\"" + made + "\",\"auto\":true}");
  EXPECT_EQ(made.size(), 32u);
  EXPECT_TRUE(is_lower_hex(made));
  // Reading the id later must give the one already in the file, not make another.
  EXPECT_EQ(self_id(fresh.path), made);
  EXPECT_TRUE(auto_on(fresh.path));
}

// An id is kept when it is a JSON string of 32 characters. 31 characters, a number, a truncated
// object and plain text each lead to a new id, while 32 times 'z' is kept although it isn't hex.
TEST_F(LanIdentity, UnacceptableIdsAreReplaced) {
  struct Case {
    std::string file;
    bool kept;
  } cases[] = {
      {"{\"id\":\"" + std::string(31, 'a') + "\"}", false},
      {"{\"id\":5}", false},
      {"{\"id\":\"" + std::string(32, 'a'), false},  // torn by a crash
      {"not json", false},
      {"{\"id\":\"" + std::string(32, 'z') + "\"}", true},
  };
  for (const auto& c : cases) {
    // Each case overwrites the file, so an id made for the previous case can't be mistaken for
    // this one's.
    write(self(), c.file);
    std::string got = self_id(dir.path);
    EXPECT_EQ(got == std::string(32, 'z'), c.kept) << c.file;
    EXPECT_EQ(got.size(), 32u);
  }
}

TEST_F(LanIdentity, AutoOnlyFileKeepsKeyOrder) {
  write(self(), "{\"auto\":true}");
  std::string fresh = self_id(dir.path);
  // self_id rewrites a file that has no id with the id alone, so the auto key is no longer in it.
  EXPECT_EQ(read(self()), "{\"id\":\"" + fresh + "\"}");
  write(self(), "{\"auto\":true}");
  ASSERT_FALSE(set_auto(dir.path, false));
  auto j = kelvra::Json::parse(read(self()));
  // Keys keep the order they were stored in, so a file that began with auto still begins with it
  // after set_auto.
  EXPECT_EQ(j.begin().key(), "auto");
  EXPECT_EQ(j["auto"], false);
  // An array is valid JSON but holds no settings: settings hands it back as it is, and auto_on
  // reads it as off.
  write(self(), "[1]");
  EXPECT_TRUE(settings(dir.path).is_array());
  EXPECT_FALSE(auto_on(dir.path));
}

TEST_F(LanIdentity, FilesAreWrittenWholeWithNothingLeftBeside) {
  listen();
  // Forgets three different ids, 'a', 'b' and 'c' repeated 32 times, so the list of forgotten
  // devices is rewritten for each one.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(forget(std::string(32, 'a' + i)));
  ASSERT_FALSE(set_auto(dir.path, true));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    ++files;
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
  // Four operations leave three files: a repeated write replaces its file instead of adding
  // another beside it.
  EXPECT_EQ(files, 3u);
}

TEST_F(LanIdentity, ForgetBeforeAndAfterBeingFindable) {
  // Only the first test of the program sees an empty `Me`.
  if (!me_copy()) {
    // A refused forget carries its message in the result; a successful one is empty.
    EXPECT_EQ(*forget("x"), "Not on the network.");
  }
  listen();
  lan::stop();  // findable once in this run is enough
  std::string peer(32, 'b');
  // The peer gets both a key-ring entry and a paired record, so that forget has something to
  // remove in each place.
  ring->set(kKeyService, peer, std::string(64, '1'));
  ASSERT_FALSE(
      write_paired(dir.path, {Paired{peer, "Laptop", 5, "you"}, Paired{std::string(32, 'c'), "Other", 6, ""}}));
  ASSERT_FALSE(forget(peer));
  // Forgetting twice succeeds and must not list the id a second time, which the exact text below
  // checks.
  ASSERT_FALSE(forget(peer));
  EXPECT_EQ(read(dir / "lan-forgotten.json"), "[\"" + peer + "\"]");
  EXPECT_FALSE(ring->get(kKeyService, peer));
  auto left = paired_in(dir.path);
  // The other device's record survives, since forget removes just the id it was given.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].how, "");
  // An older record without "how" is written back with it.
  EXPECT_NE(read(dir / "lan-paired.json").find("\"how\": \"\""), std::string::npos);
  // Removing the last record leaves an empty array in the file, not a missing file.
  ASSERT_FALSE(forget(std::string(32, 'c')));
  EXPECT_EQ(read(dir / "lan-paired.json"), "[]");
}

// Records are read all or none: the second one lacks name and paired_at, so the valid first one is
// dropped with it. An unknown key such as x does no harm. The forgotten list follows the same
// rule, where the number 3 discards "a" as well.
TEST_F(LanIdentity, OneBadRecordEmptiesThePairedList) {
  write(dir / "lan-paired.json", "[{\"id\":\"a\",\"name\":\"n\",\"paired_at\":1},{\"id\":\"b\"}]");
  EXPECT_TRUE(paired_in(dir.path).empty());
  write(dir / "lan-paired.json", "[{\"id\":\"a\",\"name\":\"n\",\"paired_at\":1,\"x\":2}]");
  ASSERT_EQ(paired_in(dir.path).size(), 1u);
  write(dir / "lan-forgotten.json", "[\"a\",3]");
  EXPECT_TRUE(forgotten(dir.path).empty());
}

// key_for needs both a key-ring entry and a record in this account's paired list. The stranger has
// just the entry, so it gets no key.
TEST_F(LanIdentity, KeysAnswerOnlyForDevicesPairedInThisAccount) {
  listen();
  std::string peer(32, 'd'), stranger(32, 'e');
  // Stored with spaces around it and in upper case to show that key_for accepts both; the first
  // two digits, AA, become the byte 0xAA.
  ring->set(kKeyService, peer, "  " + std::string(64, 'A') + " ");
  ring->set(kKeyService, stranger, std::string(64, 'a'));  // paired under another account here
  ASSERT_FALSE(write_paired(dir.path, {Paired{peer, "Laptop", 1, "you"}}));
  auto k = key_for(peer);
  ASSERT_TRUE(k);
  EXPECT_EQ((*k)[0], 0xAA);
  EXPECT_FALSE(key_for(stranger));
  EXPECT_FALSE(key_for(std::string(31, 'd')));
  EXPECT_FALSE(key_for(std::string(33, 'd')));
  // 62 and 66 digits are 31 and 33 bytes, one short of and one beyond a 32-byte key.
  for (int n : {62, 66}) {
    ring->set(kKeyService, peer, std::string(n, 'a'));
    EXPECT_FALSE(key_for(peer)) << n;
  }
  ring->set(kKeyService, peer, std::string(64, 'a'));
  ring->set_unreachable(true);
  // With the ring unreachable a paired device also gets no key, and key_for answers empty instead
  // of throwing.
  EXPECT_FALSE(key_for(peer));
  ring->set_unreachable(false);
  EXPECT_EQ(peer_name(peer), "Laptop");
  // A device without a paired record still gets a name that can be shown.
  EXPECT_EQ(peer_name(stranger), "your other device");
}

TEST_F(LanIdentity, AccountSecretIsKeptOnlyWhenNewAndDroppedAtSignOut) {
  // The entry is named after the fingerprint of the email, so each account has its own.
  std::string user = secret_entry(lan::fingerprint(lan_test::kEmail));
  // One digit short of 64: the value is ignored and no entry appears.
  keep_account_secret(lan_test::kEmail, std::string(63, 'a'));
  EXPECT_FALSE(ring->get(kKeyService, user));
  keep_account_secret(lan_test::kEmail, lan_test::kSecret);
  EXPECT_EQ(*ring->get(kKeyService, user), lan_test::kSecret);
  // The address in capitals with a leading space finds the same secret, so the fingerprint ignores
  // both differences.
  EXPECT_TRUE(account_secret(lan::fingerprint(" ANA@example.com")));
  // A different value replaces the kept one, as given.
  keep_account_secret(lan_test::kEmail, std::string(" ") + lan_test::kSecret);
  EXPECT_EQ(*ring->get(kKeyService, user), std::string(" ") + lan_test::kSecret);
  drop_account_secret(lan_test::kEmail);
  EXPECT_FALSE(ring->get(kKeyService, user));
  ring->set_unreachable(true);
  keep_account_secret(lan_test::kEmail, lan_test::kSecret);  // ignored, no throw
  drop_account_secret(lan_test::kEmail);
  ring->set_unreachable(false);
}
