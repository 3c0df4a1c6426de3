// inbox_look on a real dovecot holding 10,000 messages of ~4 KB, mark at UID 1, against the bare exchange it needs:
// log-in, SELECT, UID SEARCH, UID FETCH of the 50 kept, and GMime parsing those 50. Prints the ratio and peak RSS.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>

#include "fakes/mail/dovecot.hpp"
#include "mail/imap_session.hpp"
#include "mail/inbox_look.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_store.hpp"

using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<fake_mail::Dovecot> g_dc;
std::unique_ptr<testing_support::TempDir> g_dir;
kelvra::Guarded<kelvra::AppStore> g_store;
uint32_t g_validity = 0;
// Keeps every round's time, not a sum, because main compares medians, which one slow round hardly
// moves.
std::map<std::string, std::vector<double>> g_ms;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }
// Works on its own copy, so the caller's samples keep their order. For an even count it takes the
// upper of the two middle values: ten rounds give the sixth smallest. No samples give 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Reads the user and port from the running server, so g_dc must have been started first.
mail::MailAccount account() {
  mail::MailAccount a;
  a.from_email = g_dc->user;
  a.imap_host = "127.0.0.1";
  a.imap_port = uint16_t(g_dc->plain_port);
  a.imap_security = "none";
  return a;
}

bool setup() {
  g_dc = std::make_unique<fake_mail::Dovecot>();
  if (!g_dc->start()) return false;
  auto keys = std::make_shared<kelvra::MemorySecretStore>();
  // The account built above carries no password, so it has to be in the secret store before the
  // first session is opened.
  keys->set("Kelvra", "mail-smtp", g_dc->password);
  kelvra::set_secrets_for_testing(keys);
  g_dir = std::make_unique<testing_support::TempDir>("kelvra-bench-inbox");
  const std::string filler(4000, 'x');
  auto s = inbox::open(account());
  for (int i = 1; i <= 10000; ++i) {
    std::string body;
    // Cuts 4,000 characters into 52 lines of 76 and a last one of 48. With a CRLF after each, the
    // body comes to 4,106 bytes.
    for (size_t k = 0; k < filler.size(); k += 76) body += filler.substr(k, 76) + "\r\n";
    s->append("INBOX", "()",
        "From: Sender <s@example.test>\r\nSubject: message " + std::to_string(i) + "\r\nMessage-ID: <m" +
            std::to_string(i) + "@example.test>\r\n\r\n" + body);
  }
  // UIDs mean something only together with the mailbox's UIDVALIDITY, so it is kept for the mark
  // set before each look.
  g_validity = s->select("INBOX").uidvalidity;
  s->logout();
  g_store.lock()->mail = account();
  return true;
}

void BM_InboxLook(benchmark::State& st) {
  for (auto _ : st) {
    // Puts the mark back to UID 1, so each round faces the same messages even if the look moves
    // it. The lock ends with this statement, before look gets the same store.
    g_store.lock()->inbox = {1, g_validity};
    auto t = Clock::now();
    auto l = inbox::look(g_store, g_dir->path / "app.json", std::nullopt);
    g_ms["inbox_look"].push_back(ms_since(t));
    benchmark::DoNotOptimize(l);
  }
}

void BM_BareExchange(benchmark::State& st) {
  g_mime_init();
  for (auto _ : st) {
    auto t = Clock::now();
    auto s = inbox::open(account());
    s->select("INBOX");
    // Asks for what lies above the mark at UID 1, the same range the look starts from.
    auto uids = s->uid_search("UID 2:*");
    // Highest UIDs first, so cutting the list to 50 keeps the newest messages. The min stops
    // resize from padding a shorter list with zeros.
    std::sort(uids.begin(), uids.end(), std::greater<uint32_t>());
    uids.resize(std::min<size_t>(uids.size(), 50));
    std::string set;
    for (uint32_t u : uids) set += (set.empty() ? "" : ",") + std::to_string(u);
    size_t parsed = 0;
    s->fetch("UID FETCH " + set + " (UID RFC822 FLAGS)", [&](imap::Fetched&& f) {
      // Stream, parser and message are separate GObject references, and each is released here. The
      // message can be null when parsing fails, so it is checked before the unref.
      GMimeStream* m = g_mime_stream_mem_new_with_buffer(f.rfc822->text.data(), f.rfc822->text.size());
      GMimeParser* p = g_mime_parser_new_with_stream(m);
      GMimeMessage* msg = g_mime_parser_construct_message(p, nullptr);
      parsed += msg != nullptr;
      if (msg) g_object_unref(msg);
      g_object_unref(p);
      g_object_unref(m);
    });
    s->logout();
    g_ms["bare exchange"].push_back(ms_since(t));
    benchmark::DoNotOptimize(parsed);
  }
}

BENCHMARK(BM_InboxLook)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareExchange)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (!setup()) {
    std::cerr << "dovecot needs root and the dovecot-imapd package\n";
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double look = median(g_ms["inbox_look"]), bare = median(g_ms["bare exchange"]);
  if (bare > 0)
    std::cout << "inbox_look / bare exchange: " << look / bare << " (" << look << " ms / " << bare << " ms)\n";
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // Covers this process from its start, the filling of the mailbox included, but not the dovecot
  // processes.
  std::cout << "peak RSS: " << ru.ru_maxrss / 1024 << " MB\n";
  kelvra::set_secrets_for_testing(nullptr);
  g_dc.reset();
  return 0;
}
