// The mail settings' field list, read from an object or, in older app.json files, an array in field order.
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

namespace {

// Walks the field list over an array: the n-th value is the n-th field.
class PositionReader {
 public:
  explicit PositionReader(const kelvra::Json& a) : a_(a) {}
  template <class T>
  void nonnull(const char* k, T& v) {
    size_t i = next_++;
    if (i >= a_.size()) return;
    if (a_[i].is_null()) throw kelvra::JsonError(std::string("invalid type: null for `") + k + "`");
    kelvra::read_value(a_[i], v);
  }

 private:
  const kelvra::Json& a_;
  size_t next_ = 0;
};

}  // namespace

void to_json(kelvra::Json& j, const MailAccount& m) { kelvra::write_fields(j, m); }

void read_value(const kelvra::Json& j, MailAccount& m) {
  if (j.is_array()) {
    PositionReader r(j);
    fields(r, m);
    return;
  }
  kelvra::read_fields(j, m, "MailAccount");
}

}  // namespace mail
