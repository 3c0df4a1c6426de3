// The updater against a loopback HTTPS feed with throw-away minisign keys: what is offered, what is installed, what is refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"
#include "updater/updater.hpp"
#include "util/error.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::TlsServer;

// Drives updater::check and updater::install end to end against a loopback TLS server, with
// packages signed by running the minisign program. Each fixture test has its own temp folder, key
// pair, server and small program file. offer() writes and signs a package, hands the same bytes to
// the feed and builds the manifest that names them; settings() points the updater at that feed.
// The feed serves whatever its fields hold when a request comes in, so a test arranges them before
// it calls the updater, then looks at the error text and at the program's folder. Two plain tests
// cover version order and settings, with no server.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on file before a later
// call such as minisign reads them. An existing file is emptied and rewritten, and it keeps its
// permissions.
void spit(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Returns the status from std::system, which callers only compare with 0. Input comes from
// /dev/null, so a command that asks a question meets end of file and doesn't hang the test.
int run(const std::string& cmd) { return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str()); }

// Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "foo" is 0x666F6F, which
// gives 25, 38, 61, 47 and so "Zm9v". The casts to unsigned char keep bytes above 127 from
// spreading their sign into the other bits.
std::string b64(const std::string& text) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap to a huge number for an empty or
  // one-byte text.
  for (; i + 2 < text.size(); i += 3) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8 | (unsigned char)text[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One or two bytes left over are filled up with zero bits and padded to four characters: "f"
  // gives "Zg==" and "fo" gives "Zm8=".
  if (text.size() - i == 1) {
    unsigned v = (unsigned char)text[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (text.size() - i == 2) {
    unsigned v = (unsigned char)text[i] << 16 | (unsigned char)text[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// A minisign key pair made for this run with Debian's minisign (no password).
struct Key {
  fs::path pub, sec;
  // A constructor can't use ASSERT, which returns from the function, so a minisign that is missing
  // or fails shows as a failed expectation and the test runs on.
  Key(const TempDir& d, const std::string& name) : pub(d / (name + ".pub")), sec(d / (name + ".sec")) {
    EXPECT_EQ(run("minisign -G -W -p " + pub.string() + " -s " + sec.string()), 0);
  }
  std::string config_text() const { return b64(slurp(pub)); }  // as the built-in configuration holds it
  std::string sign(const fs::path& file, const std::string& comment) const {
    fs::path out = file.string() + ".minisig";
    // The tests sign the same path again and again. With the old signature gone first, a failed
    // signing gives an empty text and not the signature of the package before.
    fs::remove(out);
    EXPECT_EQ(
        run("minisign -S -s " + sec.string() + " -m " + file.string() + " -t '" + comment + "' -x " + out.string()), 0);
    return slurp(out);
  }
};

// How /pkg answers. Whole sends the package with its length; CutShort announces the full length
// but stops at half; Chunked sends no length; Extra adds ten bytes and announces the longer
// length, while the manifest keeps the signed size.
enum class Serve { Whole, CutShort, Chunked, Extra };

// The feed stand-in: the manifest at /updates/latest.json and the package at /pkg.
struct Feed {
  TlsServer server;
  std::string manifest, package;
  Serve mode = Serve::Whole;
  // Counts the requests that reach either route. It is atomic because httplib runs the handlers on
  // its own threads while the test reads the count.
  std::atomic<int> requests{0};
  // The handlers hold `this`, so a Feed must stay where it was built; the atomic member already
  // keeps it from being copied or moved. Both routes are in place before start() lets the first
  // connection in.
  Feed() {
    server.routes().Get("/updates/latest.json", [this](const httplib::Request&, httplib::Response& r) {
      ++requests;
      r.set_content(manifest, "application/json");
    });
    server.routes().Get("/pkg", [this](const httplib::Request&, httplib::Response& r) {
      ++requests;
      if (mode == Serve::Chunked) {
        // httplib calls this again and again with the number of bytes sent so far, until done()
        // ends the body. A package of about 300000 bytes goes out as four pieces of 65536 and a
        // shorter fifth.
        r.set_chunked_content_provider("application/octet-stream", [this](size_t off, httplib::DataSink& sink) {
          if (off >= package.size()) {
            sink.done();
            return true;
          }
          sink.write(package.data() + off, std::min<size_t>(65536, package.size() - off));
          return true;
        });
        return;
      }
      std::string body = mode == Serve::Extra ? package + "tail bytes" : package;
      size_t len = body.size();
      // The provider runs after this handler has returned, so it holds its own copy of body; a
      // reference to the local would dangle.
      r.set_content_provider(
          len, "application/octet-stream", [this, body](size_t off, size_t n, httplib::DataSink& sink) {
            // For a body of 1000 bytes the first call writes 500, and the next, at offset 500,
            // returns false with 500 still owed. This test must come before the subtraction below,
            // which would wrap once off passed the half.
            if (mode == Serve::CutShort && off >= body.size() / 2) return false;  // drops the connection
            sink.write(body.data() + off, std::min(n, mode == Serve::CutShort ? body.size() / 2 - off : n));
            return true;
          });
    });
    server.start();
  }
  std::string url(const std::string& path) const { return server.base() + path; }
};

// gtest builds a new fixture for each test. The member order matters: dir comes first because key
// and program live in it, and it is destroyed last, after the server has gone.
struct Updater : ::testing::Test {
  TempDir dir{"kelvra-updater"};
  Key key{dir, "key"};
  Feed feed;
  fs::path program = dir / "app" / "kelvra";
  std::string old_program = "#!/bin/sh\necho old\n";

  // The program gets a folder to itself, so anything else found there later was left by the
  // updater. Mode 0755 is what an installed package is expected to have too.
  void SetUp() override {
    fs::create_directories(program.parent_path());
    spit(program, old_program);
    fs::permissions(program, fs::perms(0755));
  }

  // Every fixture test runs as version 1.12.0, so 1.13.0 counts as newer. The server's own
  // certificate goes in as an extra authority, or the TLS connection to it would be refused. An
  // empty pubkey stands for a build without a key.
  updater::Settings settings(std::string pubkey) const {
    updater::Settings s;
    s.endpoints = {feed.url("/updates/latest.json")};
    s.pubkey = std::move(pubkey);
    s.extra_ca_pem = feed.server.cert_pem();
    s.current_version = "1.12.0";
    s.program = program;
    return s;
  }

  // A package of `bytes` signed by `k` with `comment`, offered as `version`.
  void offer(const std::string& version, const Key& k, const std::string& comment, size_t bytes = 300000) {
    std::string pkg = "#!/bin/sh\necho new " + version + "\n";
    while (pkg.size() < bytes) pkg += "# padding that makes the download take several chunks\n";
    fs::path f = dir / "pkg";
    // The signed file, the served bytes and the manifest's size all come from pkg, so an offer is
    // valid until a test changes one of them.
    spit(f, pkg);
    feed.package = pkg;
    // Takes pkg.size() and not `bytes`: the padding goes on in lines of 54 bytes, so the package
    // can run up to 53 bytes over.
    set_manifest(version, k.sign(f, comment), pkg.size(), feed.url("/pkg"));
  }
  void set_manifest(const std::string& version, const std::string& sig, uint64_t size, const std::string& url) {
    kelvra::Json m{{"version", version}, {"notes", "Faster imports.\nFewer crashes."}, {"url", url}, {"size", size},
        {"signature", sig}};
    feed.manifest = m.dump();
  }

  // Leaves only the program in its folder.
  void expect_untouched() const {
    // Compares inside EXPECT_TRUE, since EXPECT_EQ would print both files, which can be megabytes,
    // when it fails.
    EXPECT_TRUE(slurp(program) == old_program) << "the program was changed";
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(program.parent_path())) ++n;
    EXPECT_EQ(n, 1u) << "a staged file was left beside the program";
  }

  // Turns the outcome into one text: "no offer", the install's error sentence, or "installed".
  // check() stands outside the try, so a refusal there reaches the caller as an exception.
  std::string install_error(const updater::Settings& s) {
    auto o = updater::check(s);
    if (!o) return "no offer";
    try {
      updater::install(s, *o, {});
    } catch (const kelvra::UserError& e) {
      return e.what();
    }
    return "installed";
  }
};

const char* kBadSig = "The update's signature doesn't match — nothing was installed.";

TEST(UpdaterVersions, NewerOlderAndNotVersions) {
  // 1.9.0 against 1.12.0 and beta.10 against beta.9 would come out the wrong way round if the
  // parts were compared as text. Build metadata doesn't count, and a missing part, a leading v or
  // a leading zero makes a text no version.
  struct Case {
    const char *a, *b;
    int want;  // 2: not comparable
  } cases[] = {{"1.13.0", "1.12.0", 1}, {"1.12.0", "1.12.0", 0}, {"1.9.0", "1.12.0", -1}, {"2.0.0", "1.99.99", 1},
      {"1.13.0-beta.2", "1.13.0", -1}, {"1.13.0-beta.10", "1.13.0-beta.9", 1}, {"1.13.0-rc", "1.13.0-beta", 1},
      {"1.13.0+build5", "1.13.0", 0}, {"1.13", "1.12.0", 2}, {"v1.13.0", "1.12.0", 2}, {"01.13.0", "1.12.0", 2}};
  for (const auto& c : cases) {
    auto got = updater::compare_versions(c.a, c.b);
    if (c.want == 2) {
      EXPECT_FALSE(got) << c.a;
    } else {
      ASSERT_TRUE(got) << c.a;
      // Only the sign of the result is promised to matter here, so it is folded to -1, 0 or 1
      // before the comparison.
      EXPECT_EQ((*got > 0) - (*got < 0), c.want) << c.a << " vs " << c.b;
    }
  }
}

TEST_F(Updater, NewerAndValidIsInstalledInPlace) {
  offer("1.13.0", key, "kelvra 1.13.0");
  auto s = settings(key.config_text());
  auto o = updater::check(s);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->version, "1.13.0");
  EXPECT_EQ(updater::offer_json(7, *o).dump(),
      R"({"rid":7,"version":"1.13.0","currentVersion":"1.12.0","body":"Faster imports.\nFewer crashes."})");

  // 99 is neither 0 nor the package's size, so a started callback that never ran can't pass for
  // one that did.
  uint64_t announced = 99, chunks = 0;
  int finished = 0;
  updater::Progress p;
  p.started = [&](uint64_t n) { announced = n; };
  p.chunk = [&](size_t n) { chunks += n; };
  p.finished = [&] { ++finished; };
  auto installed = updater::install(s, *o, p);
  EXPECT_EQ(installed, program);  // what the restart runs
  EXPECT_TRUE(slurp(program) == feed.package) << "the package was not installed";
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(announced, feed.package.size());
  // The chunk callback gets the size of each piece, not a running total, so the sum must come to
  // the whole package.
  EXPECT_EQ(chunks, feed.package.size());
  EXPECT_EQ(finished, 1);
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(program.parent_path())) ++n;
  EXPECT_EQ(n, 1u);
}

TEST_F(Updater, UnknownLengthStillInstallsAndAnnouncesZero) {
  offer("1.13.0", key, "kelvra 1.13.0");
  feed.mode = Serve::Chunked;
  auto s = settings(key.config_text());
  auto o = updater::check(s);
  ASSERT_TRUE(o);
  uint64_t announced = 99;
  updater::Progress p;
  p.started = [&](uint64_t n) { announced = n; };
  updater::install(s, *o, p);
  // Without a length in the answer, started is given 0 and not the size from the manifest.
  EXPECT_EQ(announced, 0u);
  EXPECT_TRUE(slurp(program) == feed.package) << "the package was not installed";
}

// Packages many times the size of the pieces the download is hashed in, of even and odd sizes, sent with and
// without a length: every byte is hashed once and in order, or the signature would not match.
TEST_F(Updater, LargePackagesInstallWhole) {
  struct Case {
    size_t bytes;
    Serve mode;
  };
  for (Case c : {Case{(5u << 20) + 7, Serve::Whole}, Case{4u << 20, Serve::Chunked}}) {
    // The round before installed over the program, so the old one is put back; otherwise a second
    // install that did nothing would be harder to tell.
    spit(program, old_program);
    feed.package = "#!/bin/sh\necho new\n";
    // Built by hand because offer() overshoots: this gives exactly 5242887 bytes, an odd count,
    // and then exactly 4194304.
    feed.package.resize(c.bytes, '#');
    spit(dir / "pkg", feed.package);
    set_manifest("1.13.0", key.sign(dir / "pkg", "kelvra 1.13.0"), c.bytes, feed.url("/pkg"));
    feed.mode = c.mode;
    EXPECT_EQ(install_error(settings(key.config_text())), "installed") << c.bytes;
    EXPECT_TRUE(slurp(program) == feed.package) << c.bytes;
  }
}

TEST_F(Updater, NothingOlderOrEqualIsOffered) {
  // The same version, an older one, and a pre-release of the running version, which sorts below
  // it. Each is validly signed with a fitting comment, so only the version can be why nothing is
  // offered.
  for (const char* v : {"1.12.0", "1.11.9", "1.12.0-rc.1"}) {
    offer(v, key, std::string("kelvra ") + v, 1000);
    EXPECT_FALSE(updater::check(settings(key.config_text()))) << v;
  }
}

TEST_F(Updater, RefusedPackagesLeaveTheProgramAlone) {
  TempDir other_dir{"kelvra-updater-other"};
  Key other{other_dir, "other"};
  struct Case {
    const char* name;
    // Takes the fixture as an argument and starts from offer(), which resets the manifest and the
    // package, so one case's edits don't reach the next.
    std::function<void(Updater&)> arrange;
    std::string want;
  } cases[] = {
      {"signed by another key", [&](Updater& t) { t.offer("1.13.0", other, "kelvra 1.13.0"); }, kBadSig},
      {"comment names another version", [](Updater& t) { t.offer("1.13.0", t.key, "kelvra 1.12.5"); }, kBadSig},
      {"edited trusted comment",
          [](Updater& t) {
            // Signed with a comment for 1.13.1 and then edited to the version on offer, both 13
            // characters long. The comment now fits the manifest, so only minisign's signature
            // over the trusted comment can give the edit away.
            t.offer("1.13.0", t.key, "kelvra 1.13.1");
            auto m = kelvra::Json::parse(t.feed.manifest);
            std::string sig = m["signature"];
            sig.replace(sig.find("kelvra 1.13.1"), 13, "kelvra 1.13.0");
            t.set_manifest("1.13.0", sig, t.feed.package.size(), t.feed.url("/pkg"));
          },
          kBadSig},
      {"first half of a signed file",
          [](Updater& t) {
            t.offer("1.13.0", t.key, "kelvra 1.13.0");
            auto m = kelvra::Json::parse(t.feed.manifest);
            t.feed.package.resize(t.feed.package.size() / 2);
            // The manifest's size shrinks along with the package, so the lengths agree and only
            // the signature can refuse it.
            t.set_manifest("1.13.0", m["signature"], t.feed.package.size(), t.feed.url("/pkg"));
          },
          kBadSig},
      {"package edited after signing",
          [](Updater& t) {
            t.offer("1.13.0", t.key, "kelvra 1.13.0");
            // Flips the lowest bit of one byte, which leaves the length as announced.
            t.feed.package[100] ^= 1;
          },
          kBadSig},
      {"download cut short",
          [](Updater& t) {
            t.offer("1.13.0", t.key, "kelvra 1.13.0");
            t.feed.mode = Serve::CutShort;
          },
          "The update's download was cut short — nothing was installed."},
      {"more bytes than announced",
          [](Updater& t) {
            t.offer("1.13.0", t.key, "kelvra 1.13.0");
            t.feed.mode = Serve::Extra;
          },
          "The update's download is larger than announced — nothing was installed."},
      {"http address",
          [](Updater& t) {
            t.offer("1.13.0", t.key, "kelvra 1.13.0");
            auto m = kelvra::Json::parse(t.feed.manifest);
            std::string url = "http://127.0.0.1:" + std::to_string(t.feed.server.port()) + "/pkg";
            t.set_manifest("1.13.0", m["signature"], t.feed.package.size(), url);
          },
          "the update's address isn't an https:// address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // offer() doesn't touch the mode, so without this the cut-short case would spoil the ones
    // after it.
    feed.mode = Serve::Whole;
    c.arrange(*this);
    std::string got;
    try {
      got = install_error(settings(key.config_text()));
    } catch (const kelvra::UserError& e) {
      got = e.what();  // refused at the check
    }
    EXPECT_EQ(got, c.want);
    expect_untouched();
  }
}

// The disk refusing the write mid-download (a file size limit here): the transfer stops, the error names it,
// and nothing is left behind.
TEST_F(Updater, AFailedWriteStopsTheDownloadAndLeavesTheProgramAlone) {
  // Made before the limit is set, because the limit covers the whole process and would also stop
  // this 6 MiB file from being written.
  offer("1.13.0", key, "kelvra 1.13.0", 6u << 20);
  auto s = settings(key.config_text());
  auto o = updater::check(s);
  ASSERT_TRUE(o);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
  // EFBIG, which the updater can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit drops, to 1 MiB; a lowered hard limit could not be raised again without
  // privileges.
  small.rlim_cur = 1u << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string got = "installed";
  try {
    updater::install(s, *o, {});
  } catch (const kelvra::UserError& e) {
    got = e.what();
  }
  // Put back before the expectations, and so for the tests that follow in this process.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(
      got, "Couldn't install the update (writing: " + std::string(std::strerror(EFBIG)) + ") — nothing was installed.");
  expect_untouched();
}

TEST_F(Updater, AnOfferWithAnHttpAddressFailsToInstallWithoutARequest) {
  offer("1.13.0", key, "kelvra 1.13.0");
  auto o = updater::check(settings(key.config_text()));
  ASSERT_TRUE(o);
  // Changed after a check that passed, so install() has to look at the scheme itself.
  o->url = "http://127.0.0.1:" + std::to_string(feed.server.port()) + "/pkg";
  // The check has already made a request, so the count is compared with its value here and not
  // with 0.
  int before = feed.requests;
  EXPECT_THROW(updater::install(settings(key.config_text()), *o, {}), kelvra::UserError);
  EXPECT_EQ(feed.requests, before);
  expect_untouched();
}

TEST_F(Updater, NoKeyMeansNoRequest) {
  offer("1.13.0", key, "kelvra 1.13.0");
  try {
    // The feed holds a valid, newer offer, so the missing key alone is what stops the check.
    updater::check(settings(""));
    FAIL() << "checked without a key";
  } catch (const kelvra::UserError& e) {
    EXPECT_STREQ(e.what(), "updates aren't set up in this build.");
  }
  EXPECT_EQ(feed.requests, 0);
  // An http:// feed is not asked either.
  auto s = settings(key.config_text());
  s.endpoints = {"http://127.0.0.1:" + std::to_string(feed.server.port()) + "/updates/latest.json"};
  EXPECT_THROW(updater::check(s), kelvra::UserError);
  EXPECT_EQ(feed.requests, 0);
}

TEST_F(Updater, OversizedOrBrokenManifestsAreRefusedAtTheCheck) {
  offer("1.13.0", key, "kelvra 1.13.0", 1000);
  auto m = kelvra::Json::parse(feed.manifest);
  struct Case {
    const char* name;
    kelvra::Json change;
  } cases[] = {{"over the largest package", {{"size", updater::kMaxPackage + 1}}}, {"no size", {{"size", nullptr}}},
      {"negative size", {{"size", -5}}}, {"not a version", {{"version", "next"}}}};
  for (const auto& c : cases) {
    auto mm = m;
    // A merge patch with null removes the member, so the "no size" case sends a manifest without
    // that key. Each case patches a new copy of the good manifest.
    mm.merge_patch(c.change);
    feed.manifest = mm.dump();
    EXPECT_THROW(updater::check(settings(key.config_text())), kelvra::UserError) << c.name;
  }
  feed.manifest = "<html>not json</html>";
  EXPECT_THROW(updater::check(settings(key.config_text())), kelvra::UserError);
}

TEST(UpdaterSettings, TheEnvironmentCountsOnlyUnderAutomation) {
  // The environment belongs to the whole process, so both variables are unset at the end; the
  // checks between are EXPECTs, which don't return early and skip that.
  setenv("KELVRA_UPDATE_FEED", "https://127.0.0.1:1/updates/latest.json", 1);
  setenv("KELVRA_UPDATE_PUBKEY", "test-key", 1);
  auto plain = updater::settings_for({"https://kelvra.app/updates/latest.json"}, "", "1.12.0", "/x/kelvra", false);
  EXPECT_EQ(plain.endpoints.front(), "https://kelvra.app/updates/latest.json");
  EXPECT_EQ(plain.pubkey, "");
  auto driven = updater::settings_for({"https://kelvra.app/updates/latest.json"}, "", "1.12.0", "/x/kelvra", true);
  EXPECT_EQ(driven.endpoints.front(), "https://127.0.0.1:1/updates/latest.json");
  EXPECT_EQ(driven.pubkey, "test-key");
  unsetenv("KELVRA_UPDATE_FEED");
  unsetenv("KELVRA_UPDATE_PUBKEY");
}

}  // namespace
