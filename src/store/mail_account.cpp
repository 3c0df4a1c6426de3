// The mail settings' field list.
#include "store/mail_account.hpp"

#include "util/json_record.hpp"

namespace mail {

template <class V>
void fields(V& v, MailAccount& m) {
  v.nonnull("from_name", m.from_name);
  v.nonnull("from_email", m.from_email);
  v.nonnull("smtp_host", m.smtp_host);
  v.nonnull("smtp_port", m.smtp_port);
  v.nonnull("smtp_security", m.smtp_security);
  v.nonnull("smtp_user", m.smtp_user);
  v.nonnull("imap_host", m.imap_host);
  v.nonnull("imap_port", m.imap_port);
  v.nonnull("imap_security", m.imap_security);
  v.nonnull("imap_user", m.imap_user);
  v.nonnull("imap_same_password", m.imap_same_password);
  v.nonnull("sent_folder", m.sent_folder);
  v.nonnull("check_every", m.check_every);
}
KELVRA_JSON_RECORD(MailAccount)

}  // namespace mail
