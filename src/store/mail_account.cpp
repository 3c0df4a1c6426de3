// JSON writer and reader for the mail settings.
#include "store/mail_account.hpp"

namespace mail {

void to_json(kelvra::Json& j, const MailAccount& m) {
  j = kelvra::Json::object();
  j["from_name"] = m.from_name;
  j["from_email"] = m.from_email;
  j["smtp_host"] = m.smtp_host;
  j["smtp_port"] = m.smtp_port;
  j["smtp_security"] = m.smtp_security;
  j["smtp_user"] = m.smtp_user;
  j["imap_host"] = m.imap_host;
  j["imap_port"] = m.imap_port;
  j["imap_security"] = m.imap_security;
  j["imap_user"] = m.imap_user;
  j["imap_same_password"] = m.imap_same_password;
  j["sent_folder"] = m.sent_folder;
  j["check_every"] = m.check_every;
}

void read_value(const kelvra::Json& j, MailAccount& m) {
  kelvra::RecordReader r(j, "MailAccount");
  m = MailAccount{};
  r.opt("from_name", m.from_name);
  r.opt("from_email", m.from_email);
  r.opt("smtp_host", m.smtp_host);
  r.opt("smtp_port", m.smtp_port);
  r.opt("smtp_security", m.smtp_security);
  r.opt("smtp_user", m.smtp_user);
  r.opt("imap_host", m.imap_host);
  r.opt("imap_port", m.imap_port);
  r.opt("imap_security", m.imap_security);
  r.opt("imap_user", m.imap_user);
  r.opt("imap_same_password", m.imap_same_password);
  r.opt("sent_folder", m.sent_folder);
  r.opt("check_every", m.check_every);
}

}  // namespace mail
