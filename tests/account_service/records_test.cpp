// The service's state file against its stored JSON text, filled and default.
#include "account_service/accounts.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace account_service;

// Turns a state into a named case with two functions: one dumps the state itself, the other
// strictly parses stored text, rebuilds a state and dumps that. The test passes a filled and an
// empty state.
record_bytes::Case state(std::string name, State s) {
  return {std::move(name), [s] { return kelvra::dump(to_json(s)); },
      [](const std::string& text) { return kelvra::dump(to_json(state_from_json(kelvra::parse_strict(text)))); }};
}

TEST(Records, ServiceStateStaysAsStored) {
  const std::string hex(64, 'a');
  // One session list, one message list with an empty third text and one non-ASCII character;
  // account b leaves both lists empty.
  Account a{"Ana@Example.com", "fixture-hash", std::string(64, 'b'), 1700000000,
      {{hex, 1700000001}, {std::string(64, 'c'), 1700000002}},
      {{"user", "Hello", "1.2.0 · linux", 1700000003}, {"dev", "Hi", "", 1700000004}}, 1};
  Account b{"bo@example.com", "fixture-hash-2", std::string(64, 'd'), 5, {}, {}, 0};
  std::vector<record_bytes::Case> cases;
  cases.push_back(state("State/filled", State{{a, b}}));
  cases.push_back(state("State/default", State{}));
  record_bytes::check("account_service", cases);
}

}  // namespace
