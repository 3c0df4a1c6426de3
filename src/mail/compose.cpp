// The outgoing message through GMime: mailboxes checked before they reach the envelope, headers on one line.
#include "mail/compose.hpp"

#include <gmime/gmime.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace mail {

using kelvra::UserError;

// Turns a request read from JSON into the finished bytes of an e-mail, plus the envelope sender
// and recipients. compose_with drives the rest: it has read_mailbox check the sender and each
// recipient first, so a bad address throws before the message object exists or a file is read.
// Then it sets the headers, wraps the body and each file with part_from_bytes, and writes the
// whole tree to memory. GMime has to be initialised before its first use, so read_mailbox and
// compose_with both start with gmime_once.
template <class V>
void fields(V& v, Outgoing& o) {
  v.req("to", o.to);
  v.req("subject", o.subject);
  v.req("body", o.body);
  v.opt("attach", o.attach);
  v.opt("attach_ids", o.attach_ids);
  v.opt("cc", o.cc);
}
KELVRA_JSON_READER(Outgoing)

namespace {

// call_once lets several threads arrive together: one runs g_mime_init and the others wait until
// it has finished.
void gmime_once() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference and drops it on scope exit, so an early return or a throw still
// releases it. Copying is deleted because two holders would drop the same reference twice.
template <class T>
struct GObj {
  T* p;
  explicit GObj(T* x) : p(x) {}
  ~GObj() {
    if (p) g_object_unref(p);
  }
  GObj(const GObj&) = delete;
  GObj& operator=(const GObj&) = delete;
};

std::string unusable(const std::string& s) { return "“" + s + "” isn't a usable address."; }

}  // namespace

// Only the first character of a run adds a blank, so "a\r\n\tb" becomes "a b". Ordinary spaces are
// copied and end the run: "a\n \nb" comes out with three blanks.
std::string one_line(const std::string& text) {
  std::string out;
  bool run = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!run) out += ' ';
      run = true;
      continue;
    }
    run = false;
    out += c;
  }
  return out;
}

std::optional<Mailbox> read_mailbox(const std::string& text) {
  // NUL has to be refused before parsing: c_str() would show the parser only the text in front of
  // it, and the rest would go unnoticed.
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
  gmime_once();
  InternetAddressList* list = internet_address_list_parse(nullptr, text.c_str());
  if (!list) return std::nullopt;
  // The list keeps ownership of the address, and its strings point into it, so both are copied
  // into the Mailbox before hold releases the list.
  GObj<InternetAddressList> hold(list);
  if (internet_address_list_length(list) != 1) return std::nullopt;
  InternetAddress* ia = internet_address_list_get_address(list, 0);
  if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) return std::nullopt;
  const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
  if (!addr) return std::nullopt;
  std::string a = addr;
  // "a@b" has at = 1 and size 3 and passes. "@b" gives 0, "a@" gives at + 1 equal to the size, and
  // both are refused.
  size_t at = a.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= a.size()) return std::nullopt;
  if (a.find_first_of(" <>\t") != std::string::npos) return std::nullopt;
  const char* name = internet_address_get_name(ia);
  return Mailbox{name ? std::string(name) : std::string(), a};
}

// Looks up the lower-cased text after the last dot: "Scan.PDF" is a PDF, while "a.tar.gz" looks up
// "gz" and gets the octet-stream default. A name without a dot is compared whole.
std::string content_type_for(const std::string& name) {
  std::string low;
  for (char c : name) low += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  size_t dot = low.rfind('.');
  std::string ext = dot == std::string::npos ? low : low.substr(dot + 1);
  if (ext == "pdf") return "application/pdf";
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "csv") return "text/csv";
  return "application/octet-stream";
}

std::string new_message_id(const std::string& address) {
  unsigned char b[16];
  // A failure has to throw, because b would still be uninitialised and the id built from it
  // meaningless.
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("the random source failed");
  static const char* hex = "0123456789abcdef";
  std::string digits;
  for (unsigned char c : b) {
    digits += hex[c >> 4];
    digits += hex[c & 15];
  }
  std::string domain;
  size_t at = address.find('@');
  if (at != std::string::npos) domain = kelvra::trimmed(address.substr(at + 1));
  if (domain.empty()) domain = "kelvra.invalid";
  return "<qy." + digits + "@" + domain + ">";
}

namespace {

// The caller owns the returned part. Setting ct as a whole carries over parameters such as
// charset, which the type and subtype alone would lose. The part and the wrapper hold their own
// references, so the local ones are dropped here.
GMimePart* part_from_bytes(const std::string& type, const std::string& bytes) {
  GMimeContentType* ct = g_mime_content_type_parse(nullptr, type.c_str());
  GMimePart* part =
      g_mime_part_new_with_type(g_mime_content_type_get_media_type(ct), g_mime_content_type_get_media_subtype(ct));
  g_mime_object_set_content_type(GMIME_OBJECT(part), ct);
  g_object_unref(ct);
  // The memory stream copies the buffer, so the part stays valid after bytes is gone.
  GMimeStream* st = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(st, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, w);
  g_object_unref(w);
  g_object_unref(st);
  return part;
}

std::string read_whole(const std::string& path, const std::string& name) {
  // Takes the error number as an argument because close can overwrite errno; the paths below save
  // it before closing.
  auto fail = [&](int err) { return UserError("Couldn't read the attachment “" + name + "”: " + std::strerror(err)); };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // A directory can be opened read-only without an error, so it is caught here. If fstat itself
    // failed, st is still zeroed, S_ISDIR is false and errno is used.
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw fail(err);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw fail(err);
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

// "/home/u/bill.pdf" gives "bill.pdf". A path ending in a slash has an empty filename and gets the
// fixed name.
std::string last_component(const std::string& path) {
  std::string leaf = std::filesystem::path(path).filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return "attachment.pdf";
  // Invalid UTF-8 becomes U+FFFD.
  gchar* valid = g_utf8_make_valid(leaf.c_str(), gssize(leaf.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

}  // namespace

Composed compose_with(const MailAccount& a, const Outgoing& m, const std::string& message_id,
    const std::vector<std::pair<std::string, std::string>>& files) {
  gmime_once();
  Composed out;
  std::string name = one_line(kelvra::trimmed(a.from_name));
  name = kelvra::trimmed(name);
  if (name.empty()) name = "Kelvra";
  auto sender = read_mailbox(kelvra::trimmed(a.from_email));
  if (!sender) throw UserError(unusable(a.from_email));
  auto to = read_mailbox(kelvra::trimmed(m.to));
  if (!to) throw UserError(unusable(m.to));
  std::vector<Mailbox> cc;
  // Blank entries are skipped, but one unusable entry stops the whole message. Duplicates stay,
  // both in the header and in the recipients.
  for (const auto& entry : m.cc) {
    std::string t = kelvra::trimmed(entry);
    if (t.empty()) continue;
    auto mb = read_mailbox(t);
    if (!mb) throw UserError(unusable(t));
    cc.push_back(*mb);
  }

  GObj<GMimeMessage> msg(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_FROM, name.c_str(), sender->addr.c_str());
  g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_TO, one_line(to->name).c_str(), to->addr.c_str());
  for (const auto& c : cc)
    g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_CC, one_line(c.name).c_str(), c.addr.c_str());
  g_mime_message_add_mailbox(msg.p, GMIME_ADDRESS_TYPE_REPLY_TO, nullptr, sender->addr.c_str());
  g_mime_message_set_subject(msg.p, one_line(m.subject).c_str(), "utf-8");
  std::string id = message_id;
  // GMime puts the angle brackets on itself, so they are taken off here to avoid doubling them.
  if (id.size() > 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  g_mime_message_set_message_id(msg.p, id.c_str());
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(msg.p, now);
  g_date_time_unref(now);

  GMimePart* text = part_from_bytes("text/plain; charset=utf-8", m.body);
  // The choice depends on the content, so it comes after the body is set. Short ASCII lines can
  // stay as they are; other UTF-8 text is encoded to fit 7 bits.
  g_mime_part_set_content_encoding(text, g_mime_part_get_best_content_encoding(text, GMIME_ENCODING_CONSTRAINT_7BIT));

  std::vector<std::pair<std::string, std::string>> list;
  if (m.attach && !kelvra::trimmed(*m.attach).empty()) list.emplace_back(*m.attach, last_component(*m.attach));
  list.insert(list.end(), files.begin(), files.end());
  if (list.empty()) {
    g_mime_message_set_mime_part(msg.p, GMIME_OBJECT(text));
    g_object_unref(text);
  } else {
    GObj<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.p, GMIME_OBJECT(text));
    // mixed now holds the text part, so if read_whole throws in the loop, the holders of mixed and
    // msg release everything built so far.
    g_object_unref(text);
    for (const auto& [path, fname] : list) {
      std::string bytes = read_whole(path, fname);
      GMimePart* p = part_from_bytes(content_type_for(fname), bytes);
      g_mime_object_set_disposition(GMIME_OBJECT(p), "attachment");
      g_mime_part_set_filename(p, fname.c_str());
      // Base64 keeps a file's bytes exactly: a 7-bit text would have its line ends rewritten.
      g_mime_part_set_content_encoding(p, GMIME_CONTENT_ENCODING_BASE64);
      g_mime_multipart_add(mixed.p, GMIME_OBJECT(p));
      g_object_unref(p);
    }
    g_mime_message_set_mime_part(msg.p, GMIME_OBJECT(mixed.p));
  }

  GMimeFormatOptions* fo = g_mime_format_options_clone(g_mime_format_options_get_default());
  g_mime_format_options_set_newline_format(fo, GMIME_NEWLINE_FORMAT_DOS);
  GObj<GMimeStream> mem(g_mime_stream_mem_new());
  if (g_mime_object_write_to_stream(GMIME_OBJECT(msg.p), fo, mem.p) < 0) {
    g_mime_format_options_free(fo);
    throw UserError("The message couldn't be put together.");
  }
  g_mime_format_options_free(fo);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  // The array belongs to mem, so its bytes are copied out before mem is released.
  out.bytes.assign(reinterpret_cast<const char*>(arr->data), arr->len);
  out.from = sender->addr;
  out.rcpt.push_back(to->addr);
  for (const auto& c : cc) out.rcpt.push_back(c.addr);
  return out;
}

}  // namespace mail
