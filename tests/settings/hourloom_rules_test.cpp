// The time-clock client's text rules: address, path, PDF link, file name,
// Retry-After, and the error record an answer or a failed transfer becomes.
#include <gtest/gtest.h>

#include "settings/timeclock/hourloom.hpp"
#include "util/json.hpp"

using kelvra::Json;

namespace {

// The record a rule refused with, or the value it gave.
template <class F>
Json outcome(F&& f) {
  // A value comes back as a JSON string and a refusal as an object, so callers can tell them apart
  // by type. Other exceptions aren't caught and fail the test.
  try {
    return Json(f());
  } catch (const hourloom::Refused& e) {
    return kelvra::parse_strict(e.what());
  }
}

// Keep the fields in this order: the answers test compares dumped text as well as values.
Json record(int status, const std::string& code, const std::string& message, Json retry = nullptr) {
  return {{"status", status}, {"code", code}, {"message", message}, {"retry_after", retry}};
}

const std::string kNotHttps =
    "Hourloom's address has to start with https:// — a key sent over plain http can be read by anybody on the way.";

TEST(HourloomAddress, ParsedAndRebuilt) {
  // Blank addresses below fall back to this one, and its closing slash is dropped like that of a
  // typed address.
  hourloom::set_default_base_for_testing("https://clock.test/");
  struct Case {
    const char* in;
    const char* base;  // null: refused
    bool plain_http_sentence = false;
  } cases[] = {
      {"  https://x/// ", "https://x"},
      {"", "https://clock.test"},
      {" \t ", "https://clock.test"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"https://x:0443/hl/", "https://x:443/hl"},
      {"https://[::1]:8443", "https://[::1]:8443"},
      {"https://", nullptr, true},
      {"HTTPS://x", nullptr, true},
      {"http://x", nullptr, true},
      {"ftp://x", nullptr, true},
      {"http://localhost.x", nullptr, true},
      {"http://127.0.0.10", nullptr, true},
      // Parsed, not prefix-matched: a name before "@" is not the host.
      {"http://localhost:x@127.0.0.2:8080", nullptr},
      {"https://me@x", nullptr},
      {"https://x?next=y", nullptr},
      {"https://x#top", nullptr},
      {"https://x:0", nullptr},
      {"https://x:65536", nullptr},
      {"https://x:", nullptr},
      {"https://x/a/../b", nullptr},
      {"https://x/a b", nullptr},
      {"https://x\r\n/", nullptr},
      {"https://:443", nullptr},
  };
  for (const auto& c : cases) {
    Json got = outcome([&] { return hourloom::base_of(c.in); });
    if (c.base) {
      EXPECT_EQ(got, c.base) << c.in;
    } else {
      // Stops here if an address was wrongly accepted, because looking up "code" in a string would
      // throw.
      ASSERT_TRUE(got.is_object()) << c.in << " -> " << got;
      EXPECT_EQ(got["code"], "bad_address") << c.in;
      EXPECT_EQ(got["status"], 0);
      // The flag marks addresses refused for their scheme or host, which get the https sentence.
      // For the others the code alone is checked.
      if (c.plain_http_sentence) {
        EXPECT_EQ(got["message"], kNotHttps) << c.in;
      }
    }
  }
  // An empty default means there is none, so a blank address now has nothing to fall back to and
  // is refused with its own sentence.
  hourloom::set_default_base_for_testing("");
  EXPECT_EQ(outcome([] { return hourloom::base_of("  "); }),
      record(0, "bad_address", "No Hourloom address is set in this build. Type your Hourloom's address."));
}

TEST(HourloomAddress, Paths) {
  for (const char* ok : {"/v1/", "/v1/shifts?week=2026-W01", "/v1/people/7"})
    EXPECT_EQ(outcome([&] { return hourloom::path_of(ok); }), ok);
  // Unlike addresses and PDF links, a path isn't trimmed: one leading space refuses it. The prefix
  // needs its closing slash, so "/v1" alone fails. A line break let through would end the request
  // line and turn the rest into a header.
  for (const char* bad : {"/v1", "v1/shifts", " /v1/shifts", "/v2/shifts", "/v1/a/../b", "/v1/x?next=https://y",
           "/v1/a b", "/v1/a\r\nX-Other: 1", "/v1/a\tb"})
    EXPECT_EQ(outcome([&] { return hourloom::path_of(bad); }),
        record(0, "bad_path", "That isn't a Hourloom address Kelvra asks for."))
        << bad;
}

TEST(HourloomProofRules, Links) {
  const std::string base = hourloom::base_of("https://x/");
  EXPECT_EQ(hourloom::proof_url(base, "  https://x/api/proof/7?sig=abc \n"), "https://x/api/proof/7?sig=abc");
  EXPECT_EQ(hourloom::proof_url(base, "https://x/api/contracts/c1.pdf"), "https://x/api/contracts/c1.pdf");
  EXPECT_EQ(hourloom::proof_url(base, "https://x/api/quotes/q"), "https://x/api/quotes/q");
  for (const char* bad : {"https://x/api/proofs/7", "https://x/API/proof/7", "https://x/api/proof/../7",
           "https://y/api/proof/7", "https://x/api/proof/a\\b", "https://x.evil/api/proof/7", "http://x/api/proof/7"})
    EXPECT_EQ(outcome([&] { return hourloom::proof_url(base, bad); }),
        record(0, "bad_proof", "That isn't one of Hourloom's PDF links."))
        << bad;
}

TEST(HourloomProofRules, FileNames) {
  const std::string e_acute = "\xC3\xA9";
  // 150 letters of two bytes each, so that a cut counted in bytes would give a different result
  // from one counted in characters.
  std::string two_byte_stem;
  for (int i = 0; i < 150; ++i) two_byte_stem += e_acute;
  // A name keeps 80 characters, 76 before a four-character extension. "a" and 75 two-byte letters
  // are 76 characters in 151 bytes less one for each count of the letter "a" already included.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Contract: May/June", "Contract  May June.pdf"},
      {" .report. ", "report.pdf"},
      {"Timesheet.PDF", "Timesheet.PDF"},
      {"", "Proof.pdf"},
      {"...", "Proof.pdf"},
      {"a\tb", "a b.pdf"},
      {"x\xC2\x85y", "x y.pdf"},
      {"<a|b>?*\"c\\", "a b    c.pdf"},
      // Cut before the extension to the 80 characters an attachment keeps, counted in characters.
      {"a" + two_byte_stem, "a" + two_byte_stem.substr(0, 150) + ".pdf"},
      {std::string(250, 'n') + ".Pdf", std::string(76, 'n') + ".Pdf"},
      {std::string(75, 'n') + "  x", std::string(75, 'n') + ".pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(hourloom::safe_name(c.in), c.out) << c.in;
}

TEST(HourloomAnswers, RetryAfter) {
  // Whole seconds with an optional plus sign, blanks and tabs around them allowed. The largest
  // 64-bit number is still read, and one more gives nothing instead of wrapping round to zero.
  // Dates, fractions and negative numbers give nothing, so the caller has no wait to show.
  struct Case {
    const char* v;
    std::optional<uint64_t> secs;
  } cases[] = {{"120", 120}, {" +30 ", 30}, {"\t5\t", 5}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt}, {"-1", std::nullopt},
      {"1.5", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"5\x01", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(hourloom::retry_after(c.v), c.secs) << c.v;
}

http::Response response(long status, std::string body, std::vector<http::Header> headers = {}) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

TEST(HourloomAnswers, Records) {
  // Shared by the 500, 502 and 503 cases, which fall back to it when the body has no message to
  // use.
  const std::string server = "Hourloom's server had a problem. Kelvra will try again at the next look.";
  // Code and message fall back separately: an empty code with "Week is closed." gives http_400 and
  // keeps the message, while the number 5 and an empty message lose both. Header names match in
  // any letter case and the first one counts, so 120 wins over 7. The byte E9 becomes an accented
  // letter under its declared charset, and a replacement character without one.
  struct Case {
    http::Response r;
    Json want;  // a string: the success text
  } cases[] = {
      {response(200, ""), ""},
      {response(201, "not json"), "not json"},
      {response(200, "caf\xE9", {{"Content-Type", "application/json; charset=ISO-8859-1"}}), "caf\xC3\xA9"},
      {response(200, "caf\xE9"), "caf\xEF\xBF\xBD"},
      {response(404, R"({"error":{"code":"no_shift","message":"No such shift."}})"),
          record(404, "no_shift", "No such shift.")},
      {response(404, "<html>Not here</html>"), record(404, "http_404", "Hourloom refused that.")},
      {response(502, ""), record(502, "http_502", server)},
      {response(500, R"({"error":{"code":5,"message":""}})"), record(500, "http_500", server)},
      {response(400, R"({"error":{"code":"","message":"Week is closed."}})"),
          record(400, "http_400", "Week is closed.")},
      {response(401, "{}"),
          record(401, "http_401",
              "Hourloom didn't recognise the key. Make a new one in Hourloom under Settings › Connect Kelvra, and "
              "paste it here.")},
      {response(403, "[]"),
          record(
              403, "http_403", "The key can't read this. Make a new one in Hourloom under Settings › Connect Kelvra.")},
      {response(429, "", {{"retry-after", "120"}, {"Retry-After", "7"}}),
          record(429, "http_429", "Hourloom asked Kelvra to slow down. It'll try again shortly.", 120)},
      {response(429, "", {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
          record(429, "http_429", "Hourloom asked Kelvra to slow down. It'll try again shortly.")},
      {response(503, "", {{"Retry-After", " +30 "}}), record(503, "http_503", server, 30)},
      {response(302, "", {{"Location", "https://elsewhere/"}}), record(302, "http_302", "Hourloom refused that.")},
  };
  for (const auto& c : cases) {
    // A success gives the body's text even when it isn't JSON, and the 302 is a refusal like other
    // answers outside success.
    Json got = outcome([&] { return hourloom::answer(c.r); });
    EXPECT_EQ(got, c.want) << c.r.status << " " << c.r.body;
    // Records are written compactly, keys in their order.
    if (got.is_object()) {
      EXPECT_EQ(kelvra::dump(got), kelvra::dump(c.want));
    }
  }
}

TEST(HourloomAnswers, Unreachable) {
  // The return type is written out because reach is called for its exception and gives no value,
  // while outcome needs something to turn into JSON.
  auto rec = [](http::Error::Cause cause, const char* base) {
    return outcome([&]() -> std::string { hourloom::reach(http::Error("SSL certificate problem", cause), base); });
  };
  const char* later = "Kelvra will try again at the next look.";
  EXPECT_EQ(rec(http::Error::Cause::Connect, "https://x"),
      record(0, "unreachable", std::string("Couldn't reach x. ") + later));
  EXPECT_EQ(rec(http::Error::Cause::Timeout, "http://127.0.0.1:9"),
      record(0, "unreachable", std::string("Couldn't reach 127.0.0.1:9. ") + later));
  // Another cause shows the transfer's text in brackets and promises no new try, since a
  // certificate problem, for example, needs somebody to look at it.
  EXPECT_EQ(rec(http::Error::Cause::Other, "https://x/hl"),
      record(0, "unreachable", "Couldn't reach x/hl. (SSL certificate problem)"));
  // An answer over the size limit did reach the server, so it has its own code and names no
  // address.
  EXPECT_EQ(rec(http::Error::Cause::TooBig, "https://x"),
      record(0, "too_big", "Hourloom sent more than Kelvra reads at once. Kelvra will try again at the next look."));
}

}  // namespace
