// The account store's records against their stored JSON text, filled and default.
#include "store/app_store.hpp"
#include "store/identity.hpp"
#include "store/workspace_cmds.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace kelvra;

// app.json is read by the store's own file reader, with its null checks.
record_bytes::Case app_store(std::string name, AppStore s) {
  // The lambda keeps its own copy of the store, so the case can still run after this function has
  // returned.
  return {std::move(name), [s] { return record_bytes::text_of(s); },
      [](const std::string& text) { return record_bytes::text_of(AppStore::from_text(text)); }};
}

TEST(Records, AccountStoreTextsStayAsStored) {
  // The records are filled by position, so reordering a struct's members changes what they hold or
  // stops them compiling.
  AppIdentity ident{"Ana", "acc-1", "ana@example.com", true};
  WorkspaceRef ws{"ws2", "Books", "ws2.duckdb"};
  // The two secrets differ so that the stored text shows which one was written.
  TokenRef pending{"t1", "Work", "github", "fixture-pending", "fixture-in-memory"};
  TokenRef held{"t2", "Home", "relay", std::nullopt, "fixture-in-memory"};
  AuthState auth{"fixture-session", "ana@example.com", 1700000000};
  // The outgoing and incoming settings have different hosts, ports, security and users, so a
  // mix-up between them changes the text.
  mail::MailAccount m{"Ana", "ana@example.com", "smtp.example.com", 587, "starttls", "ana", "imap.example.com", 993,
      "tls", "ana2", false, "Sent", 15};
  inbox::Mark mark{42, 7};
  AppStore s;
  s.identity = ident;
  s.workspaces = {ws, {"ws3", "Payroll", "ws3.duckdb"}};
  s.current = "ws2";
  s.seq = 3;
  s.tokens = {pending, held};
  s.default_token_id = "t2";
  s.auth = auth;
  s.mail = m;
  s.inbox = mark;
  s.mirror_dir = "/home/ana/Mirror";
  s.mirror_onboarded = true;
  s.tour = "done";
  // Given out of order on purpose of the map: the text lists books before crm.
  s.plugin_tours = {{"crm", "seen"}, {"books", "started"}};
  // Neither this field nor seen_workspaces has a key in the default app.json text.
  s.carried_session_token = "fixture-carried";
  s.seen_workspaces = {"ws9"};

  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "AppIdentity", ident);
  record_bytes::both(cases, "WorkspaceRef", ws);
  // The key-ring secret is never written; a pending one is, under "secret".
  record_bytes::both(cases, "TokenRef", pending);
  cases.push_back(record_bytes::round_trip("TokenRef/held", held));
  record_bytes::both(cases, "AuthState", auth);
  record_bytes::both(cases, "MailAccount", m);
  record_bytes::both(cases, "Mark", mark);
  cases.push_back(app_store("AppStore/filled", s));
  cases.push_back(app_store("AppStore/default", AppStore{}));
  record_bytes::both_written(cases, "Identity", db::Identity{"Ana", "Ana (laptop)"});
  record_bytes::both_written(cases, "WorkspaceInfo", db::WorkspaceInfo{"ws2", "Books", true});
  // The cases are gathered first and checked together under the one name "store".
  record_bytes::check("store", cases);
}

}  // namespace
