// Sending mail from the apps and the settings screen's test message, with the copy filed in the Sent folder.
#include <filesystem>

#include "dispatch/command.hpp"
#include "mail/compose.hpp"
#include "mail/imap_session.hpp"
#include "mail/settings.hpp"
#include "mail/smtp.hpp"
#include "organise/attachments.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace mail {

using kelvra::Json;
using kelvra::UserError;

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::pair<std::string, std::string>>;

// Ids looked up in the main window's workspace, whichever window asked; nothing is sent when one fails.
Files workspace_files(kelvra::AppState& st, const std::vector<std::string>& ids) {
  // An empty list returns before the database is opened, so a message without attachments doesn't
  // need a workspace that has a folder.
  Files files;
  if (ids.empty()) return files;
  db::with_db(st.main_db(), [&](db::DbInner& db) {
    const auto list = db::attachments(db);
    const auto dir = db.workspace_dir();
    if (!dir) throw UserError("This workspace has nowhere to keep files.");
    const fs::path folder = *dir / db::kAttachedFolder;
    for (const auto& id : ids) {
      // Points into list.items, which is const and outlives the loop, so it stays valid for the
      // name used further down.
      const db::Attachment* found = nullptr;
      for (const auto& a : list.items)
        if (a.id == id) {
          found = &a;
          break;
        }
      if (!found) throw UserError("There's no attachment called “" + id + "”.");
      // On disk the file goes by its id; the name people see travels beside the path as the second
      // half of the pair.
      const fs::path file = folder / id;
      std::error_code ec;
      // The error code form keeps a failed lookup from throwing a filesystem exception. A status
      // that can't be determined may still count as existing, so ec is tested too, after status
      // has filled it.
      if (!fs::exists(fs::status(file, ec)) || ec)
        throw UserError(
            "“" + found->name + "” is recorded but isn't in " + folder.string() + " any more, so nothing was sent.");
      files.emplace_back(file.string(), found->name);
    }
  });
  return files;
}

// What became of a message the server has accepted. An empty filing_failed means no filing error,
// which includes the case where no Sent folder is chosen.
struct Sent {
  std::string id;
  std::optional<std::string> filing_failed;
};

// The id is made first because it goes into the composed message and back to the caller.
// Everything up to the SMTP send throws on failure. After that the mail is out, so a filing
// failure is only reported: throwing would look like an unsent message and invite a second send.
Sent send_now(const MailAccount& a, const Outgoing& m, const Files& files) {
  Sent s;
  s.id = new_message_id(a.from_email);
  Composed msg = compose_with(a, m, s.id, files);
  Transport t = transport(a);
  if (auto failed = send(t, msg.from, msg.rcpt, msg.bytes)) throw UserError(explain(*failed, a.smtp_host));
  // The very bytes that were sent are filed, so the copy carries the same id and content.
  s.filing_failed = inbox::file_in_sent(a, msg.bytes);
  return s;
}

const dispatch::Register r_send{{.name = "mail_send",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Outgoing>("message")},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // A copy, so the store's lock is not held while the server is being talked to.
      const MailAccount a = account_copy(c.state.store);
      const auto& m = c.args.get<Outgoing>("message");
      Files files = workspace_files(c.state, m.attach_ids);
      Sent s = send_now(a, m, files);
      Json j = Json::object();
      j["id"] = s.id;
      // An empty string stands for no filing error, so the key is present in each answer.
      j["filing_failed"] = s.filing_failed.value_or("");
      return j;
    }}};

const dispatch::Register r_send_test{{.name = "mail_send_test",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("to")},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      const MailAccount a = account_copy(c.state.store);
      std::string to = kelvra::trimmed(c.args.get_or<std::string>("to", ""));
      // A recipient that is missing or only spaces falls back to the account's own sending
      // address; only when that is blank too is the test refused.
      if (to.empty()) to = kelvra::trimmed(a.from_email);
      if (to.empty()) throw UserError("Fill in the sending address first — that's where the test goes.");
      Outgoing m;
      m.to = to;
      m.subject = "Kelvra test message";
      m.body =
          "This is Kelvra checking that your mail settings work.\n\n"
          "If you're reading it, sending is set up correctly and invoices will go out from this address.\n\n"
          "Worth noticing where you found this. If it went to junk, an invoice may too, and that is the one thing "
          "worth knowing before you send a real one.";
      Sent s = send_now(a, m, {});
      const std::string folder = kelvra::trimmed(a.sent_folder);
      // The failure is looked at first. An empty folder also leaves filing_failed unset, so it
      // needs its own sentence before the last line may claim that a copy was filed.
      if (s.filing_failed) return to + " — but the copy didn't reach " + folder + ": " + *s.filing_failed;
      if (folder.empty()) return to + ". No Sent folder chosen, so no copy was filed.";
      return to + ", and a copy is in " + folder + ".";
    }}};

}  // namespace

}  // namespace mail
