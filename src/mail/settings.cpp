// Mail settings: the record in app.json, the passwords in the key ring, the usual ports.
#include "mail/settings.hpp"

#include "dispatch/command.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace mail {

using kelvra::Json;
using kelvra::SecretError;
using kelvra::UserError;

namespace {

// No key ring to keep it in (no bus, no Secret Service, or one without a collection), as opposed to one that refused.
bool key_ring_absent(const SecretError& e) {
  // The whole sentence has to match. A message with anything added counts as a refusal by a
  // working key ring, and its own text is then shown to the user.
  const std::string m = e.what();
  return m == kelvra::key_ring_reason("org.freedesktop.secrets") ||
         m == kelvra::key_ring_reason("/org/freedesktop/secrets/collection") || m == "the key ring is not available";
}

}  // namespace

void with_store(kelvra::Guarded<kelvra::AppStore>& store, const std::function<void(kelvra::AppStore&)>& f) {
  // Held in an optional so that the lock can be taken inside the try while `f` runs outside it. A
  // UserError thrown by `f` therefore reaches the caller unchanged instead of turning into kBusy.
  std::optional<kelvra::Guarded<kelvra::AppStore>::Lock> lk;
  try {
    lk.emplace(store.lock());
  } catch (const UserError&) {
    throw UserError(kBusy);
  }
  // The lock is released when lk goes out of scope, so it covers the whole of `f`, and also when
  // `f` throws. Slow work belongs outside.
  f(**lk);
}

MailAccount account_copy(kelvra::Guarded<kelvra::AppStore>& store) {
  MailAccount m;
  // Copied under the lock; afterwards the caller's account no longer follows changes to the store,
  // and network work can go on without blocking others.
  with_store(store, [&](kelvra::AppStore& s) { m = s.mail; });
  return m;
}

std::string key_ring_user(const std::string& which) { return which == "imap" ? "mail-imap" : "mail-smtp"; }

// No entry, an empty entry and a key ring that fails all give nothing, so callers can't tell them
// apart. transport() answers each with the sentence that no password is saved.
std::optional<std::string> password(const std::string& which) {
  try {
    auto pw = kelvra::secrets().get(kelvra::kSecretService, key_ring_user(which));
    if (pw && !pw->empty()) return pw;
  } catch (const SecretError&) {
  }
  return std::nullopt;
}

// Takes the entry name itself, such as "mail-smtp", where password() takes "smtp" or "imap" and
// maps it.
bool has(const std::string& user) {
  try {
    auto pw = kelvra::secrets().get(kelvra::kSecretService, user);
    return pw && !pw->empty();
  } catch (const SecretError&) {
    return false;
  }
}

// Errors pass through two handlers: the inner one decides whether a failed removal matters, the
// outer one turns what is left into a UserError for the screen.
void password_set(const std::string& which, const std::string& pw) {
  const std::string user = key_ring_user(which);
  try {
    if (pw.empty()) {
      // Removal gets its own try because a failure other than an absent key ring doesn't stop the
      // command. An absent one is thrown on to the outer handler and ends as kNoSecureStore.
      try {
        kelvra::secrets().remove(kelvra::kSecretService, user);
      } catch (const SecretError& e) {
        if (key_ring_absent(e)) throw;  // nothing to delete from, but no store either
      }
      return;
    }
    kelvra::secrets().set(kelvra::kSecretService, user, pw);
  } catch (const SecretError& e) {
    // The key ring's technical text is replaced only when there is no store at all; a refusal
    // keeps its reason behind the general sentence.
    if (key_ring_absent(e)) throw UserError(kNoSecureStore);
    throw UserError(std::string("Couldn't save the password securely: ") + e.what());
  }
}

// Words it doesn't know fall through to a default: a protocol other than "imap" counts as SMTP,
// and SMTP security other than "none" or "starttls" gives 465. So "imap" with "starttls" gives
// 143, and "smtp" with "tls" gives 465.
int default_port(const std::string& protocol, const std::string& security) {
  if (protocol == "imap") return security == "tls" ? 993 : 143;
  if (security == "none") return 25;
  if (security == "starttls") return 587;
  return 465;
}

namespace {

using dispatch::arg;

// The frontend's record is an object; app.json alone may hold the older array form.
dispatch::Param account_arg() {
  // The shape is checked before read_as, so the older array form is turned away here with an error
  // that names the argument.
  return dispatch::Param{"account", false, [](const Json& j) -> std::any {
                           if (!j.is_object())
                             throw kelvra::JsonError("invalid type: expected an object for `account`");
                           return kelvra::read_as<MailAccount>(j);
                         }};
}

// Each entry has its own try, so a failure on the first still lets the second be removed. Errors
// are swallowed, and mail_forget goes on to reset the account.
void forget_passwords() {
  for (const char* user : {"mail-smtp", "mail-imap"}) {
    try {
      kelvra::secrets().remove(kelvra::kSecretService, user);
    } catch (const SecretError&) {
    }
  }
}

const dispatch::Register r_get{{.name = "mail_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return account_copy(c.state.store); }}};

const dispatch::Register r_set{{.name = "mail_set",
    .kind = dispatch::Kind::Sync,
    .params = {account_arg()},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args.get<MailAccount>("account");
      const auto file = c.state.store_path();
      // The assignment and the save share one lock, so no other with_store caller can change the
      // record between memory and file.
      with_store(c.state.store, [&](kelvra::AppStore& s) {
        s.mail = a;
        s.save(file);
      });
      return a;
    }}};

// Needs no application state because passwords live in the key ring alone. A `which` other than
// "imap" addresses the SMTP entry, and an empty password removes the entry.
const dispatch::Register r_password_set{{.name = "mail_password_set",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("which"), arg<std::string>("password")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      password_set(c.args.get<std::string>("which"), c.args.get<std::string>("password"));
      return nullptr;
    }}};

// Answers with two booleans; the password text itself is not handed back. An unreadable key ring
// shows as false.
const dispatch::Register r_secrets{{.name = "mail_secrets",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call&) -> Json {
      Json j = Json::object();
      j["smtp"] = has("mail-smtp");
      j["imap"] = has("mail-imap");
      return j;
    }}};

const dispatch::Register r_forget{{.name = "mail_forget",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      forget_passwords();  // before the store lock: the key ring may be slow
      const auto file = c.state.store_path();
      with_store(c.state.store, [&](kelvra::AppStore& s) {
        // A default-constructed account replaces the whole record and is saved under the same
        // lock, so the file and memory are reset together.
        s.mail = MailAccount{};
        s.save(file);
      });
      return nullptr;
    }}};

const dispatch::Register r_default_port{{.name = "mail_default_port",
    .kind = dispatch::Kind::Sync,
    .params = {arg<std::string>("protocol"), arg<std::string>("security")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      return default_port(c.args.get<std::string>("protocol"), c.args.get<std::string>("security"));
    }}};

}  // namespace

}  // namespace mail
