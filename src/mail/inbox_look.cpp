// The inbox commands: a first look takes the last ten messages, a later one the newest 50 above the mark.
#include "mail/inbox_look.hpp"

#include <algorithm>
#include <mutex>

#include "dispatch/command.hpp"
#include "import_export/pdf_host.hpp"
#include "mail/imap_session.hpp"
#include "mail/sentence.hpp"
#include "mail/settings.hpp"
#include "platform/opener/opener.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace inbox {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

// Reads new INBOX mail relative to a stored mark: a UID up to which mail has been dealt with, and
// the UIDVALIDITY it belongs to. look fetches messages and moves the mark, waiting only counts
// what lies above it, and inbox_forget_mark resets it. look and waiting work on copies taken by
// kept, and look writes the mark only after fetching has succeeded, so a failed fetch leaves it
// where it was. reveal shows attachments saved under the "mail" folder of the cache.
template <class V>
void fields(V& v, InboxLook& l) {
  v.out("messages", l.messages);
  v.out("first_look", l.first_look);
  v.out("more_waiting", l.more_waiting);
  v.out("mailbox", l.mailbox);
}
KELVRA_JSON_WRITER(InboxLook)

namespace {

std::mutex g_cache_mu;
std::optional<fs::path> g_cache_override;

// The override wins over the shell. The inner block ends the lock before the shell is asked. A
// null c.app makes the cast null too and ends in the same UserError.
fs::path cache_folder(dispatch::Call& c) {
  {
    std::lock_guard<std::mutex> g(g_cache_mu);
    if (g_cache_override) return *g_cache_override;
  }
  if (auto* h = dynamic_cast<pdf::RenderHost*>(c.app)) return h->cache_dir();
  throw UserError("The system gives no cache folder.");
}

// The client's description after a fixed lead; a refused peer or value passes as it is.
[[noreturn]] void fail(const std::string& lead, const imap::Error& e) {
  if (e.kind == imap::Error::Kind::Unsafe) throw UserError(e.what());
  throw UserError(lead + mail::as_sentence_part(e.what()) + ".");
}

struct Kept {
  mail::MailAccount account;
  Mark mark;
};
// Copies account and mark in one with_store call, so they match each other and the slow server
// work happens outside the store callback.
Kept kept(kelvra::Guarded<kelvra::AppStore>& store) {
  Kept k;
  mail::with_store(store, [&](kelvra::AppStore& s) {
    k.account = s.mail;
    k.mark = s.inbox;
  });
  return k;
}

imap::Session::Selected select_inbox(imap::Session& s) {
  try {
    return s.select("INBOX");
  } catch (const imap::Error& e) {
    fail("Couldn't open INBOX. ", e);
  }
}

// The bytes an understood message keeps in the reply.
size_t held_bytes(const Incoming& m) {
  size_t n = m.from_name.size() + m.from_email.size() + m.subject.size() + m.date.size() + m.body.size() +
             m.full_body.size() + m.message_id.size() + m.in_reply_to.size() + m.spam_flag.size();
  for (const auto& r : m.references) n += r.size();
  for (const auto& a : m.attachments) n += a.name.size() + a.path.size() + a.note.size();
  return n;
}

// Never set, or set under another UIDVALIDITY: the next look starts afresh.
bool starts_afresh(const Mark& m, uint32_t validity) {
  return m.uid == 0 || (m.validity != 0 && m.validity != validity);
}

void write_mark(kelvra::Guarded<kelvra::AppStore>& store, const fs::path& file, Mark m) {
  mail::with_store(store, [&](kelvra::AppStore& s) {
    s.inbox = m;
    s.save(file);
  });
}

}  // namespace

void set_cache_folder_for_testing(std::optional<fs::path> p) {
  std::lock_guard<std::mutex> g(g_cache_mu);
  g_cache_override = std::move(p);
}

// A missing cache folder becomes nothing here, so that look can still read mail without one. The
// inbox_reveal command calls cache_folder directly and does fail.
std::optional<fs::path> mail_folder(dispatch::Call& c) {
  try {
    return cache_folder(c) / "mail";
  } catch (const UserError&) {
    return std::nullopt;
  }
}

InboxLook look(
    kelvra::Guarded<kelvra::AppStore>& store, const fs::path& store_path, const std::optional<fs::path>& folder) {
  const auto [a, mark] = kept(store);
  auto s = open(a);
  const auto sel = select_inbox(*s);
  const uint32_t v = sel.uidvalidity;
  InboxLook out;
  out.first_look = starts_afresh(mark, v);
  // An empty INBOX has no range to fetch. The old UID is kept unless the look starts afresh, and
  // the current UIDVALIDITY is stored either way.
  if (sel.exists == 0) {
    s->logout();
    write_mark(store, store_path, {out.first_look ? 0u : mark.uid, v});
    return out;
  }
  uint32_t u = out.first_look ? 0 : mark.uid;
  size_t n = 0;
  // What the reply holds is bounded as a whole: once a message would take it past the bound, it and the
  // messages after it wait for the next look, and the mark stops before them.
  size_t held = 0;
  bool full = false;
  std::optional<uint32_t> highest_kept;
  auto take = [&](imap::Fetched&& f) {
    // An IMAP server may send FETCH data nobody asked for, such as flag changes, so items without
    // a UID or message text are passed over.
    if (!f.uid || !f.rfc822) return;
    if (!out.first_look && *f.uid <= mark.uid) return;
    // Its text and the text without the quoted reply can each be as long as the message.
    if (full || (held > 0 && held + 2 * f.rfc822->text.size() > kLookBytes)) {
      full = true;
      return;
    }
    u = std::max(u, *f.uid);
    // Kept apart from u, which a later look raises to the newest UID found even if that message
    // isn't kept.
    highest_kept = std::max(highest_kept.value_or(0), *f.uid);
    out.messages.push_back(f.rfc822->dropped ? placeholder(*f.uid) : understand_into(*f.uid, f.rfc822->text, folder));
    held += std::max(f.rfc822->text.size(), held_bytes(out.messages.back()));
  };
  try {
    if (out.first_look) {
      // Sequence numbers run from 1 to exists: 25 messages give 16:25, ten in all, and with ten or
      // fewer the range starts at 1.
      const uint32_t from = sel.exists > 9 ? sel.exists - 9 : 1;
      s->fetch("FETCH " + std::to_string(from) + ":" + std::to_string(sel.exists) + " (UID RFC822 FLAGS)", take);
      n = out.messages.size();
    } else {
      // Only the newest 50 are fetched (and so marked seen); the mark still moves past all of them.
      std::vector<uint32_t> uids = s->uid_search("UID " + std::to_string(uint64_t(mark.uid) + 1) + ":*");
      uids.erase(std::remove_if(uids.begin(), uids.end(), [&](uint32_t x) { return x <= mark.uid; }), uids.end());
      // Descending order makes front() the highest UID and lets resize cut off the oldest. unique
      // also needs equal UIDs side by side.
      std::sort(uids.begin(), uids.end(), std::greater<uint32_t>());
      uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
      n = uids.size();
      if (!uids.empty()) u = std::max(u, uids.front());
      if (uids.size() > kKeptPerLook) uids.resize(kKeptPerLook);
      // UID FETCH needs at least one UID, so nothing is sent for an empty set. UIDs 12 and 9 are
      // joined as "12,9".
      if (!uids.empty()) {
        std::string set;
        for (uint32_t x : uids) set += (set.empty() ? "" : ",") + std::to_string(x);
        s->fetch("UID FETCH " + set + " (UID RFC822 FLAGS)", take);
      }
    }
  } catch (const imap::Error& e) {
    fail("Couldn't read the mail. ", e);
  }
  // Servers may answer in another order, and the first look below relies on front() being the
  // highest UID.
  std::sort(
      out.messages.begin(), out.messages.end(), [](const Incoming& x, const Incoming& y) { return x.uid > y.uid; });
  if (out.messages.size() > kKeptPerLook) out.messages.resize(kKeptPerLook);
  out.more_waiting = n > kKeptPerLook || full;
  // If 41, 42 and 43 are found and 43 comes last and doesn't fit, u falls from 43 to 42, and the
  // next look finds 43 again.
  if (full) u = highest_kept.value_or(out.first_look ? 0 : mark.uid);
  s->logout();
  if (out.first_look && !out.messages.empty()) u = out.messages.front().uid;
  // A later look can't move the mark back. A first look ignores the old UID, which may belong to
  // another UIDVALIDITY.
  write_mark(store, store_path, {out.first_look ? u : std::max(mark.uid, u), v});
  return out;
}

// Gives 0 instead of an error when no server is set up, and also when the next look would start
// afresh, as there is no usable mark to count from. The mark isn't changed.
uint32_t waiting(kelvra::Guarded<kelvra::AppStore>& store) {
  const auto [a, mark] = kept(store);
  if (kelvra::trimmed(a.imap_host).empty()) return 0;
  auto s = open(a);
  const auto sel = select_inbox(*s);
  if (starts_afresh(mark, sel.uidvalidity)) {
    s->logout();
    return 0;
  }
  std::vector<uint32_t> uids;
  try {
    uids = s->uid_search("UID " + std::to_string(uint64_t(mark.uid) + 1) + ":*");
  } catch (const imap::Error& e) {
    fail("Couldn't check the mail. ", e);
  }
  s->logout();
  return uint32_t(std::count_if(uids.begin(), uids.end(), [&](uint32_t x) { return x > mark.uid; }));
}

void reveal(const fs::path& cache, const std::string& path) {
  std::error_code ec;
  // canonical resolves ".." and symbolic links, so the comparison below sees real locations. It
  // fails for a path that doesn't exist, hence the two messages.
  const fs::path root = fs::canonical(cache / "mail", ec);
  if (ec) throw UserError("Nothing has been saved from the mailbox yet.");
  const fs::path p = fs::canonical(fs::path(path), ec);
  if (ec) throw UserError("That file isn't there any more.");
  // Compares whole components, not text: with the root /c/mail, the path /c/mail2/a.pdf differs at
  // "mail2" and is refused, though its text begins the same.
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *q != *r) throw UserError("That isn't a file from the mailbox.");
  if (q == p.end()) throw UserError("That isn't a file from the mailbox.");  // the folder itself
  if (auto why = platform::reveal_path(p)) throw UserError(*why);
}

namespace {

const dispatch::Register r_look{{.name = "inbox_look",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState | dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      auto folder = mail_folder(c);
      return look(c.state.store, c.state.store_path(), folder);
    }}};

const dispatch::Register r_waiting{{.name = "inbox_waiting",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return waiting(c.state.store); }}};

const dispatch::Register r_forget{{.name = "inbox_forget_mark",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // UID 0 makes starts_afresh true, so the next look takes the last ten messages again.
      write_mark(c.state.store, c.state.store_path(), {0, 0});
      return nullptr;
    }}};

const dispatch::Register r_reveal{{.name = "inbox_reveal",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      reveal(cache_folder(c), c.args.get<std::string>("path"));
      return nullptr;
    }}};

}  // namespace

}  // namespace inbox
