// The state folder and the administration commands: private modes, a damaged
// state never started over, the certificate kept across starts, and the
// commands that make accounts, set passwords and list them.
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "account_service/accounts.hpp"
#include "account_service/login_limit.hpp"
#include "live_service.hpp"
#include "util/json.hpp"

namespace svctest {
namespace {

using kelvra::Json;

// Runs the service and its administration commands as child processes to see what they leave in
// the state folder, and calls the address, password and limit rules directly where no process is
// needed. Within a process test, several LiveService objects may take turns on the fixture's
// `dir`, so what one leaves on disk is what the next starts from. Each object stops its own
// process when destroyed. The limit tests hand in their own time points, so a minute or an hour
// passes without waiting.
mode_t mode_of(const fs::path& p) {
  // Zeroed so that a failed stat, as for a missing file, gives mode 0, which matches neither 0600
  // nor 0700.
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file-type bits but keeps set-id and sticky bits, so a stray one of those fails the
  // comparison too.
  return st.st_mode & 07777;
}

// The iterator gives no fixed order and throws when the folder does not exist, so callers need a
// folder that is already there and must not rely on positions.
std::vector<fs::path> bad_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("state.json.bad-", 0) == 0) out.push_back(e.path());
  return out;
}

class ServiceState : public ::testing::Test {
 protected:
  testing_support::TempDir data{"kelvra-svc-data"};
  // Only named here, not created, so the 0700 mode checked below is the service's own doing.
  fs::path dir = data.path / "service";
};

TEST_F(ServiceState, FilesArePrivateAndTheCertificateIsKept) {
  LiveService svc(dir);
  ASSERT_TRUE(svc.start()) << svc.log();
  ASSERT_EQ(svc.admin({"add", "a@example.com"}, "first password\n").code, 0);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "state.json"), 0600u);
  EXPECT_EQ(mode_of(dir / "key.pem"), 0600u);
  std::string cert = slurp(svc.cert_file()), key = slurp(dir / "key.pem");
  EXPECT_NE(key.find("PRIVATE KEY"), std::string::npos);
  // Clients keep trusting the same certificate after a restart.
  svc.restart();
  EXPECT_EQ(slurp(svc.cert_file()), cert);
  EXPECT_EQ(slurp(dir / "key.pem"), key);
  svc.stop();

  // Served on another address, the certificate names it too, with the same key.
  LiveService other(dir, "127.0.0.2:0");
  ASSERT_TRUE(other.start()) << other.log();
  EXPECT_EQ(slurp(dir / "key.pem"), key);
  std::string pem = slurp(other.cert_file());
  // The BIO reads straight from pem's buffer, so pem must outlive it. The parsed certificate does
  // not depend on the BIO, which is freed before the null check so that a failed assertion leaves
  // nothing behind.
  BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
  BIO_free(b);
  ASSERT_NE(x, nullptr);
  // The check gives 1 for a match, 0 for none and a negative number for an error, so the result is
  // compared with 1 and not taken as true or false.
  for (const char* ip : {"127.0.0.1", "127.0.0.2"}) EXPECT_EQ(X509_check_ip_asc(x, ip, 0), 1) << ip;
  EXPECT_EQ(X509_check_host(x, "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(x, "example.com", 0, 0, nullptr), 1);
  X509_free(x);
  EXPECT_EQ(other.base().rfind("https://127.0.0.2:", 0), 0u) << other.base();
}

TEST_F(ServiceState, ADamagedStateIsNeverStartedOver) {
  {
    // The block ends this service, and waits for it, before its state file is read and
    // overwritten.
    LiveService svc(dir);
    ASSERT_TRUE(svc.start()) << svc.log();
    ASSERT_EQ(svc.admin({"add", "a@example.com"}, "first password\n").code, 0);
  }
  // Halved for the first case, and written back whole at the end of the test.
  std::string good = slurp(dir / "state.json");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"a repeated key", "{\"format\":1,\"format\":1,\"accounts\":[]}"},
      {"an unknown format", "{\"format\":2,\"accounts\":[]}"},
      {"an account without a hash", "{\"format\":1,\"accounts\":[{\"email\":\"a@example.com\"}]}"},
  };
  for (const auto& c : cases) {
    // The unnamed stream closes at the end of the statement, so the whole text is on disk before
    // the service starts.
    std::ofstream(dir / "state.json", std::ios::binary | std::ios::trunc) << c.text;
    for (int start = 0; start < 2; ++start) {
      // A new object for each try has its own scratch folder, so log() holds the output of this
      // start alone.
      LiveService svc(dir);
      EXPECT_FALSE(svc.start()) << c.what;
      // start() also gives false when time runs out, but then the code stays -1; 1 shows that the
      // process ended by itself.
      EXPECT_EQ(svc.exit_code(), 1);
      std::string log = svc.log();
      EXPECT_NE(
          log.find("The state file \u201c" + (dir / "state.json").string() + "\u201d does not read"), std::string::npos)
          << log;
      EXPECT_NE(log.find("does not start over it"), std::string::npos) << log;
      // The file is where it was, and one copy of it is kept aside however often the start is tried.
      EXPECT_EQ(slurp(dir / "state.json"), c.text) << c.what;
      auto copies = bad_copies(dir);
      ASSERT_FALSE(copies.empty());
      bool named = false;
      // Copies from earlier cases are still in the folder and come in no fixed order, so the log
      // may name whichever of them it likes.
      for (const auto& p : copies) named = named || log.find(p.string()) != std::string::npos;
      EXPECT_TRUE(named) << log;
    }
    // The administration commands refuse it the same way.
    LiveService svc(dir);
    // This object is never started; admin() needs only the folder, and the destructor has no
    // process to stop.
    Ran r = svc.admin({"add", "b@example.com"}, "second password\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("does not read"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "state.json"), c.text);
  }
  // Each of the four texts was met by two starts and one command, yet there are four copies and
  // not twelve.
  EXPECT_EQ(bad_copies(dir).size(), std::size(cases));
  for (const auto& p : bad_copies(dir)) EXPECT_EQ(mode_of(p), 0600u);
  // Put back, the old state serves again.
  std::ofstream(dir / "state.json", std::ios::binary | std::ios::trunc) << good;
  LiveService svc(dir);
  ASSERT_TRUE(svc.start()) << svc.log();
  EXPECT_EQ(svc.admin({"list"}).out.rfind("a@example.com\t", 0), 0u);
}

TEST_F(ServiceState, AdministrationCommands) {
  LiveService svc(dir);
  ASSERT_TRUE(svc.start()) << svc.log();
  // Gives the HTTP status, or 0 when no answer came, so a lost connection cannot pass for a
  // refusal.
  auto login = [&](const std::string& email, const std::string& pw) {
    auto r = svc.client()->Post("/login", kelvra::dump({{"email", email}, {"password", pw}}), "application/json");
    return r ? r->status : 0;
  };
  // Code 1 is a request that was understood and refused, 2 a wrong command line. The rows run in
  // order: the second clashes only because the first has made the account, its capitals and
  // trailing space notwithstanding.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string says;
  } cases[] = {
      {{"add", "ana@example.com"}, "first password\n", 0, "Account made for ana@example.com."},
      {{"add", "ANA@example.com "}, "first password\n", 1, "An account with this e-mail already exists."},
      {{"add", "bo@example.com"}, "short\n", 1, "Use at least 8 characters for your password."},
      {{"add", "bo@example.com"}, "", 1, "No password was given."},
      {{"add", "not an address"}, "first password\n", 1, "Enter a valid e-mail address."},
      {{"add", "bo@example.com", "a password in the open"}, "", 2, "usage:"},  // never from an argument
      {{"passwd", "nobody@example.com"}, "new password 1\n", 1, "No account has the address"},
      {{"reply", "ana@example.com", " "}, "", 1, "Write a reply first."},
      {{"frobnicate"}, "", 2, "usage:"},
  };
  for (const auto& c : cases) {
    Ran r = svc.admin(c.args, c.input);
    // The remainder picks the second argument where there is one and falls back to the first for
    // the single-word command: 1 % 1 is 0.
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1 % c.args.size()] << ": " << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
  }
  // The service was started before this account existed, so 200 shows that the running process
  // sees what a separate command stored.
  EXPECT_EQ(login("ana@example.com", "first password"), 200);
  // The sign-in further down uses the bare password, so neither the carriage return nor the
  // newline may become part of it.
  Ran r = svc.admin({"passwd", "Ana@Example.com"}, "second password\r\n");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(login("ana@example.com", "first password"), 401);
  EXPECT_EQ(login("ana@example.com", "second password"), 200);
  // The new password ended the first session.
  r = svc.admin({"list"});
  EXPECT_EQ(r.out.rfind("ana@example.com\t1 session(s)\t0 message(s)\tsince ", 0), 0u) << r.out;
  // One line means one account: none of the refused additions left anything behind.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  // Argon2id hashes in their usual text form begin this way, so the list must not print them.
  EXPECT_EQ(r.out.find("$argon2id$"), std::string::npos);
}

TEST_F(ServiceState, APortInUseOrABadAddressIsRefused) {
  LiveService first(dir);
  ASSERT_TRUE(first.start()) << first.log();
  std::string taken = "127.0.0.1:" + std::to_string(first.port());
  // It gets a folder of its own, so the port is the one thing the two services compete for.
  LiveService second(data.path / "other", taken);
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.exit_code(), 1);
  EXPECT_NE(second.log().find("Cannot listen on " + taken), std::string::npos) << second.log();
  // In turn: no port, a port above 65535, IPv6 without brackets, brackets without a port, and no
  // host. These end with 2, unlike the well-formed but occupied address above.
  for (const char* bad : {"127.0.0.1", "127.0.0.1:99999", "::1:8790", "[::1]", ":8790"}) {
    LiveService svc(data.path / "third", bad);
    EXPECT_FALSE(svc.start()) << bad;
    EXPECT_EQ(svc.exit_code(), 2) << bad;
    EXPECT_NE(svc.log().find("--listen wants ADDR:PORT"), std::string::npos) << svc.log();
  }
}

TEST(ServiceRules, Addresses) {
  using account_service::email_problem;
  struct Case {
    std::string email;
    bool ok;
  } cases[] = {
      {"a@example.com", true},
      {"first.last+tag@sub.example.org", true},
      {"", false},
      {"no-at-sign", false},
      {"@example.com", false},
      {"a@", false},
      {"a@b@example.com", false},
      {"a b@example.com", false},
      {"a@example..com", false},
      {"a@.example.com", false},
      {"a\x01@example.com", false},
      {"<b>@example.com", false},
      {"a,b@example.com", false},
      {std::string(242, 'a') + "@example.com", true},
      {std::string(243, 'a') + "@example.com", false},
  };
  // An empty problem text means the address is accepted. The long cases sit on either side of the
  // limit: 242 letters and the 12 characters of "@example.com" make 254, which passes; 255 does
  // not.
  for (const auto& c : cases) EXPECT_EQ(email_problem(c.email).empty(), c.ok) << c.email;
  EXPECT_EQ(account_service::email_key("  Ana@EXAMPLE.com\t"), "ana@example.com");
  EXPECT_EQ(account_service::password_problem(std::string(1024, 'x')), "");
  EXPECT_NE(account_service::password_problem(std::string(1025, 'x')), "");
}

TEST(ServiceRules, GuessingLimitCountsOneClientsChecksUnderWayAndAMinuteOfFailures) {
  using Clock = account_service::LoginLimit::Clock;
  using Admit = account_service::LoginLimit::Admit;
  account_service::LoginLimit limit;
  Clock::time_point t0{};
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  // Five checks under way at once use up the free ones before any has failed.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limit.admit("10.0.0.1", "a", at(0)), Admit::Free) << i;
  EXPECT_EQ(limit.admit("10.0.0.1", "a", at(0)), Admit::Slowed);
  // Another account from the same client, and the same account from another client, are free.
  EXPECT_EQ(limit.admit("10.0.0.1", "b", at(0)), Admit::Free);
  EXPECT_EQ(limit.admit("10.0.0.2", "a", at(0)), Admit::Free);
  limit.failed("10.0.0.2", "a", at(0));
  // Ends the five free checks and the slowed one, all admitted at 0 s.
  for (int i = 0; i < 6; ++i) limit.failed("10.0.0.1", "a", at(1));
  // Twenty checks a minute in all, then refusals until the minute has passed.
  for (int i = 6; i < 20; ++i) {
    EXPECT_EQ(limit.admit("10.0.0.1", "a", at(2)), Admit::Slowed) << i;
    limit.failed("10.0.0.1", "a", at(2));
  }
  // Six checks at 0 s and fourteen at 2 s make twenty, all still inside the minute.
  EXPECT_EQ(limit.admit("10.0.0.1", "a", at(59)), Admit::Refused);
  // The six checks at 0 s leave the minute: six more, still slowed, as the failures at 2 s remain.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(limit.admit("10.0.0.1", "a", at(61)), Admit::Slowed) << i;
    limit.failed("10.0.0.1", "a", at(61));
  }
  // The fourteen from 2 s and the six just made are twenty again. Had the refusal at 59 s been
  // counted, the sixth of these would already have been refused.
  EXPECT_EQ(limit.admit("10.0.0.1", "a", at(61)), Admit::Refused);
  limit.succeeded("10.0.0.1", "a");
  // Still 61 s: it is the success, not time, that clears this client's count for the account.
  EXPECT_EQ(limit.admit("10.0.0.1", "a", at(61)), Admit::Free);
  limit.failed("10.0.0.1", "a", at(61));
}

TEST(ServiceRules, StrangersGuessingAnAccountSpareTheClientsItSignedInFrom) {
  using Clock = account_service::LoginLimit::Clock;
  using Admit = account_service::LoginLimit::Admit;
  account_service::LoginLimit limit;
  Clock::time_point t0{};
  auto at = [&](int s) { return t0 + std::chrono::seconds(s); };
  ASSERT_EQ(limit.admit("owner", "a", at(0)), Admit::Free);
  limit.succeeded("owner", "a");
  // A hundred strangers' checks a minute, however many clients they come from; the
  // owner's first sign-in was one of them.
  for (int i = 0; i < 99; ++i) {
    // Four checks to a client, 25 clients in all, so none reaches the five free checks of its own
    // and only the account's total can refuse.
    std::string client = "10.0." + std::to_string(i / 4) + ".1";
    ASSERT_NE(limit.admit(client, "a", at(1)), Admit::AccountBusy) << i;
    limit.failed(client, "a", at(1));
  }
  EXPECT_EQ(limit.admit("10.9.9.9", "a", at(2)), Admit::AccountBusy);
  EXPECT_EQ(limit.admit("10.9.9.9", "b", at(2)), Admit::Free);
  // The account is as busy as one line earlier, but this client has signed in to it before.
  EXPECT_EQ(limit.admit("owner", "a", at(2)), Admit::Free);
  limit.succeeded("owner", "a");
  // The owner's check at 0 s is over a minute old by now. Whether the stranger is free or slowed
  // is left open.
  EXPECT_NE(limit.admit("10.9.9.9", "a", at(61)), Admit::AccountBusy);
}

TEST(ServiceRules, SignUpsPerNetworkAddressAreBoundedForAnHour) {
  using Clock = account_service::SignupLimit::Clock;
  account_service::SignupLimit limit;
  Clock::time_point t0{};
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(limit.admit("10.0.0.1", t0 + std::chrono::minutes(i)));
  EXPECT_FALSE(limit.admit("10.0.0.1", t0 + std::chrono::minutes(30)));
  EXPECT_TRUE(limit.admit("10.0.0.2", t0 + std::chrono::minutes(30)));
  // The sign-up at minute 0 is exactly an hour old and no longer counts, leaving nineteen. The
  // refusal at minute 30 took no place either, or there would be twenty.
  EXPECT_TRUE(limit.admit("10.0.0.1", t0 + std::chrono::minutes(60)));
}

}  // namespace
}  // namespace svctest
