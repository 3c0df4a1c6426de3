// The tab group and attachment records against their stored JSON text, filled and default.
#include "organise/attachments.hpp"
#include "organise/tab_groups.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// The whole stored list, read back through the reader of the stored text.
template <class T, class Read>
record_bytes::Case stored(std::string name, T v, Read read) {
  return {std::move(name), [v] { return record_bytes::text_of(v); },
      [read](const std::string& text) { return record_bytes::text_of(read(text)); }};
}

TEST(Records, OrganiseTextsStayAsStored) {
  TabGroup group{"grp1", "Sales", {"t1", "t2"}, true, "crm", {"t1"}, "#3b6ef5"};
  Attachment att{"a1-scan.png", "Orders", "A-1", "scan.png", 2048, "image", "2026-01-02", "Ann"};
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "TabGroup", group);
  cases.push_back(stored(
      "TabGroups/filled", TabGroups{{group, TabGroup{"grp2", "Other", {}, false, {}, {}, {}}}}, read_tab_groups_text));
  cases.push_back(stored("TabGroups/default", TabGroups{}, read_tab_groups_text));
  record_bytes::both_written(cases, "Attachment", att);
  cases.push_back(stored("Attachments/filled", Attachments{{att}}, read_attachments_text));
  cases.push_back(stored("Attachments/default", Attachments{}, read_attachments_text));
  record_bytes::check("organise", cases);
}

}  // namespace
