// The LAN records against their stored JSON text, filled and default.
#include "lan/discovery.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/protocol.hpp"
#include "lan/transfer/bring.hpp"
#include "lan/transfer/offers.hpp"
#include "lan/transfer/snapshot.hpp"
#include "support/record_bytes.hpp"

namespace {

// Each record is filled by position, so reordering a struct's fields changes what these values
// mean or stops the build. Differing values within a record let a swapped pair of fields show up
// in its text.
TEST(Records, LanTextsStayAsStored) {
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(
      cases, "Device", lan::Device{"Ann's laptop", "192.168.1.20", 8788, false, 12, "1.12.0", "dev-1", true});
  record_bytes::both(
      cases, "Paired", lan_pair::Paired{"0123456789abcdef0123456789abcdef", "Bo's desk", 1700000000, "auto"});
  record_bytes::both_written(
      cases, "PairView", lan_pair::PairView{"p1", "asking", "Bo's desk", "123456", "waiting", true});
  // The numbers 10, 40 and 3 all differ, so none of these fields can stand in for another
  // unnoticed.
  record_bytes::both_written(cases, "Job",
      lan_send::Job{"j1", "Bo's desk", "Books", "fetching", 10, 40, 3, "Disk full", "Books (2)", 1700000000});
  // Two workspaces, so the text also shows how a list of pairs and its order are written.
  record_bytes::both_written(
      cases, "Offer", lan_send::Offer{"o1", "dev-2", "Bo's desk", {{"w1", "Books"}, {"w2", "Stock"}}, 1700000000});
  record_bytes::both_written(cases, "LanWorkspace", db::LanWorkspace{"w1", "Books", 4096, 3, 1024});
  // The cases go in together, under the name "lan".
  record_bytes::check("lan", cases);
}

}  // namespace
