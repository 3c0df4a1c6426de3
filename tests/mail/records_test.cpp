// The inbox replies against their stored JSON text, filled and default.
#include "mail/imap_session.hpp"
#include "mail/inbox_look.hpp"
#include "mail/understand.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace inbox;

// Fills the inbox records with fixed values and compares their JSON with the texts stored under
// "mail", so that a renamed, reordered or dropped field shows up as a difference.
TEST(Records, MailTextsStayAsStored) {
  Auth auth{"pass", "pass", "fail", "example.test", true};
  Attached file{"bill.pdf", 2048, "/tmp/in/bill.pdf", "kept"};
  Incoming m;
  m.uid = 42;
  m.from_name = "Bo";
  m.from_email = "bo@example.test";
  m.subject = "Invoice";
  m.date = "2026-01-02T10:00:00Z";
  m.body = "See attached";
  m.full_body = "See attached\n-- \nBo";
  m.message_id = "<a@example.test>";
  m.in_reply_to = "<z@example.test>";
  m.references = {"<y@example.test>", "<z@example.test>"};
  m.automatic = true;
  m.spam_flag = "YES";
  // Auth is nested in Incoming, and Incoming in InboxLook, so a change to Auth alters three of the
  // stored texts.
  m.auth = auth;
  m.attachments = {file};
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "Auth", auth);
  record_bytes::both_written(cases, "Attached", file);
  record_bytes::both_written(cases, "Incoming", m);
  // Filled by position, so reordering the struct's members changes what these values mean.
  record_bytes::both_written(cases, "InboxLook", InboxLook{{m}, true, true, "Archive"});
  record_bytes::both_written(cases, "Folders", Folders{{"INBOX", "Sent"}, "Sent"});
  record_bytes::check("mail", cases);
}

}  // namespace
