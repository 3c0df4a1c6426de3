// Reading one received message with GMime into what the mailbox screen shows.
#include "mail/understand.hpp"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "util/json_record.hpp"

namespace inbox {

namespace fs = std::filesystem;

// The quoted strings are the JSON keys, so changing one changes what readers of the JSON must look
// for. A new member stays out of the output until it is listed in its template.
template <class V>
void fields(V& v, Auth& a) {
  v.out("dkim", a.dkim);
  v.out("spf", a.spf);
  v.out("dmarc", a.dmarc);
  v.out("signed_domain", a.signed_domain);
  v.out("checked", a.checked);
}
template <class V>
void fields(V& v, Attached& a) {
  v.out("name", a.name);
  v.out("size", a.size);
  v.out("path", a.path);
  v.out("note", a.note);
}
template <class V>
void fields(V& v, Incoming& m) {
  v.out("uid", m.uid);
  v.out("from_name", m.from_name);
  v.out("from_email", m.from_email);
  v.out("subject", m.subject);
  v.out("date", m.date);
  v.out("body", m.body);
  v.out("full_body", m.full_body);
  v.out("message_id", m.message_id);
  v.out("in_reply_to", m.in_reply_to);
  v.out("references", m.references);
  v.out("automatic", m.automatic);
  v.out("spam_flag", m.spam_flag);
  v.out("auth", m.auth);
  v.out("attachments", m.attachments);
}
KELVRA_JSON_WRITER(Auth)
KELVRA_JSON_WRITER(Attached)
KELVRA_JSON_WRITER(Incoming)

namespace {

// ASCII only and independent of the locale; the bytes of UTF-8 letters lie above this range and
// pass unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// `word` must be in lower case, since only the text is folded. A word that would run past the end
// is a plain false, so callers may ask at any index.
bool starts_ci(const std::string& s, size_t at, const char* word) {
  size_t n = std::strlen(word);
  if (at + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[at + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Accepts both LF and CRLF, and the result holds at least one line. "a\r\nb\n" gives "a", "b" and
// an empty last line; empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string l = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The search goes on behind the inserted text, so a replacement is not itself searched again:
// "&amp;amp;" becomes "&amp;" in one pass. `from` must not be empty, or the loop would never end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// GMime must be initialised before it parses anything. call_once makes that happen a single time
// even when several threads read mail at once.
void gmime_once() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// A missing header and an empty one both come back as "". Where the difference matters, as with
// List-Id below, the pointer is tested instead.
std::string header(GMimeObject* o, const char* name) {
  const char* v = g_mime_object_get_header(o, name);
  return v ? std::string(v) : std::string();
}

// Writing the wrapper to a stream undoes the transfer encoding, such as base64. The byte array
// belongs to the memory stream, so it is copied into the string before the stream is released.
std::string decoded(GMimePart* part) {
  GMimeDataWrapper* w = g_mime_part_get_content(part);
  if (!w) return "";
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(w, mem);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string out(reinterpret_cast<const char*>(arr->data), arr->len);
  g_object_unref(mem);
  return out;
}

// Text parts go through GMime's own conversion to UTF-8, and its result has to be freed here.
// Other parts give their decoded bytes; `o` must be a GMimePart for that cast, which the caller
// checks.
std::string text_of(GMimeObject* o) {
  if (GMIME_IS_TEXT_PART(o)) {
    char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(o));
    std::string s = t ? t : "";
    g_free(t);
    return s;
  }
  return decoded(GMIME_PART(o));
}

// "%:z" writes the offset with a colon, as in +02:00, which RFC 3339 asks for. The time stays in
// the message's own offset.
std::string rfc3339(GDateTime* dt) {
  gchar* s = g_date_time_format(dt, "%Y-%m-%dT%H:%M:%S%:z");
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Returns the path, or "" with the reason in `note`, so one failing attachment doesn't stop the
// message from being read. `name` is joined to the folder as it is and must have been through
// clean_name first.
std::string save(
    const fs::path& folder, uint32_t uid, const std::string& name, const std::string& bytes, std::string& note) {
  std::error_code ec;
  // One folder per uid keeps equal names from different messages apart.
  const fs::path dir = folder / std::to_string(uid);
  fs::create_directories(dir, ec);
  if (ec) {
    note = "Couldn't be saved: " + ec.message();
    return "";
  }
  const fs::path file = dir / name;
  // Reading the message again overwrites the earlier copy. O_NOFOLLOW makes the open fail if a
  // symbolic link sits under that name, so nothing is written through it, and 0600 gives access to
  // the user alone.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    note = std::string("Couldn't be saved: ") + std::strerror(errno);
    return "";
  }
  size_t off = 0;
  while (off < bytes.size()) {
    // write may take only part of the data, so the loop goes on from `off`. An interruption by a
    // signal is no failure and is tried again.
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The note is made before the close, which could overwrite errno.
      note = std::string("Couldn't be saved: ") + std::strerror(errno);
      ::close(fd);
      return "";
    }
    off += size_t(n);
  }
  // Some file systems report a failed write only at close, so the path is given out after this has
  // succeeded.
  if (::close(fd) != 0) {
    note = std::string("Couldn't be saved: ") + std::strerror(errno);
    return "";
  }
  // The path ends up in JSON, which needs valid UTF-8, while a folder name may hold other bytes. A
  // valid path comes through unchanged.
  gchar* valid = g_utf8_make_valid(file.c_str(), -1);
  std::string p = valid;
  g_free(valid);
  return p;
}

}  // namespace

// Keeps the lines up to the first one that looks like the start of a quoted message or a
// signature. What follows is dropped, including text written below a quote, so the caller keeps
// the full text as well.
std::string strip_quoted(const std::string& text) {
  std::vector<std::string> kept;
  for (const std::string& l : split_lines(text)) {
    const std::string t = trim(l);
    std::string right = l;
    while (!right.empty() && (right.back() == ' ' || right.back() == '\t')) right.pop_back();
    if (t.rfind(">", 0) == 0) break;
    // Both ends must fit: "On Monday Ann wrote:" stops the reading, while "On Monday we meet:" is
    // kept.
    if (t.rfind("On ", 0) == 0 && !t.empty() && t.back() == ':' && t.find(" wrote") != std::string::npos) break;
    if (t.rfind("-----Original Message-----", 0) == 0) break;
    // Takes a line that begins with at least 24 underscores; a shorter rule stays in the text.
    if (t.rfind(std::string(24, '_'), 0) == 0) break;
    // The @ and the length limit, counted in bytes, tell a copied mail header from an ordinary
    // line or long paragraph that starts with "From:".
    if (t.size() <= 199 && t.rfind("From:", 0) == 0 && t.find('@') != std::string::npos) break;
    // The usual signature mark is "--" with a space after it. Only the right side is trimmed for
    // this test, so an indented "--" stays part of the text.
    if (right == "--") break;
    kept.push_back(l);
  }
  while (!kept.empty() && trim(kept.back()).empty()) kept.pop_back();
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  // The loop above removed blank lines at the end; this takes those at the start.
  return trim(out);
}

// A single pass with two flags: in_tag drops what stands between < and >, and skipping drops the
// content of scripts and styles. Entities and white space are tidied afterwards.
std::string html_to_text(const std::string& html) {
  std::string out;
  bool in_tag = false, skipping = false;
  for (size_t i = 0; i < html.size(); ++i) {
    // Tested before the character is handled, so skipping is already on when the opening tag ends
    // and its content begins.
    if (!in_tag && (starts_ci(html, i, "<script") || starts_ci(html, i, "<style"))) skipping = true;
    char c = html[i];
    if (c == '<') {
      in_tag = true;
      if (starts_ci(html, i, "<br") || starts_ci(html, i, "</p")) out += '\n';
    } else if (c == '>') {
      in_tag = false;
      // At the closing >, the text just before it is compared: "</script" is 8 characters long and
      // "</style" 7, hence the offsets. The i >= tests keep the subtraction from wrapping below
      // zero.
      if (skipping && ((i >= 8 && starts_ci(html, i - 8, "</script")) || (i >= 7 && starts_ci(html, i - 7, "</style"))))
        skipping = false;
    } else if (!in_tag && !skipping) {
      out += c;
    }
  }
  // Entities are decoded once the tags are gone, so an escaped "&lt;b&gt;" shows as "<b>" instead
  // of being removed as a tag.
  replace_all(out, "&nbsp;", " ");
  replace_all(out, "&amp;", "&");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  std::string joined;
  // Lines are trimmed and empty ones dropped, so "a<br><br>b" becomes two lines without a gap.
  for (const std::string& l : split_lines(out)) {
    std::string t = trim(l);
    if (t.empty()) continue;
    if (!joined.empty()) joined += '\n';
    joined += t;
  }
  return joined;
}

// Reads one verdict from an Authentication-Results value, whose parts are separated by semicolons.
// For "mx; dkim=pass header.d=abc; spf=fail" and "dkim" it gives "pass". The part must begin with
// the method and "=", so a longer name that merely ends in it doesn't match. The first match
// counts; none gives "".
std::string result_for(const std::string& ar, const std::string& method) {
  size_t start = 0;
  for (;;) {
    size_t semi = ar.find(';', start);
    std::string piece = trim(ar.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (piece.rfind(method + "=", 0) == 0) {
      std::string rest = piece.substr(method.size() + 1);
      size_t a = rest.find_first_not_of(" \t\r\n");
      // Takes the first word. If no space follows, the huge count from npos is cut by substr to
      // the end of the string.
      std::string word = a == std::string::npos ? "" : rest.substr(a, rest.find_first_of(" \t\r\n", a) - a);
      auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
      while (!word.empty() && !alnum(word.front())) word.erase(0, 1);
      while (!word.empty() && !alnum(word.back())) word.pop_back();
      return lower(word);
    }
    if (semi == std::string::npos) return "";
    start = semi + 1;
  }
}

// Goes word by word instead of part by part, because header.d stands after the verdict inside its
// part. "header.d=ABC;" gives "abc", and the first such word wins.
std::string signed_domain(const std::string& ar) {
  size_t i = 0;
  while (i < ar.size()) {
    size_t a = ar.find_first_not_of(" \t\r\n", i);
    if (a == std::string::npos) break;
    size_t b = ar.find_first_of(" \t\r\n", a);
    std::string w = ar.substr(a, b == std::string::npos ? std::string::npos : b - a);
    while (!w.empty() && w.back() == ';') w.pop_back();
    if (w.rfind("header.d=", 0) == 0) return lower(w.substr(9));
    if (b == std::string::npos) break;
    i = b;
  }
  return "";
}

// Turns the sender's file name into one that can be joined to a folder. The steps build on each
// other: folders off, valid UTF-8, replaced characters, trimmed dots, then the length.
std::string clean_name(const std::string& given, size_t number) {
  std::string s = given;
  // Both kinds of slash and the drive colon count, whatever system the sender used: "C:\tmp\a.pdf"
  // and "../../a.pdf" both become "a.pdf".
  size_t cut = s.find_last_of("/\\:");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  s = trim(s);
  // The loop below steps with g_utf8_next_char, which relies on valid UTF-8 and could run past the
  // end without this.
  gchar* valid = g_utf8_make_valid(s.c_str(), gssize(s.size()));
  std::string v = valid;
  g_free(valid);
  std::string out;
  for (const char* p = v.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // Letters and digits of any script stay. Each other character becomes one underscore, so
    // "a*b?.txt" turns into "a_b_.txt".
    if (g_unichar_isalnum(c) || c == ' ' || c == '.' || c == '-' || c == '_' || c == '(' || c == ')') {
      char buf[8];
      int n = g_unichar_to_utf8(c, buf);
      out.append(buf, size_t(n));
    } else {
      out += '_';
    }
  }
  // Without leading dots the name can be neither "." nor ".." nor a hidden file. If nothing else
  // is left, the attachment's number makes the name, such as "attachment-3".
  size_t a = out.find_first_not_of(". \t");
  if (a == std::string::npos) return "attachment-" + std::to_string(number);
  size_t b = out.find_last_not_of(". \t");
  out = out.substr(a, b - a + 1);
  // Counted in characters, and the cut is placed by character as well, so it can't split a
  // multi-byte letter.
  if (g_utf8_strlen(out.c_str(), -1) > 120) {
    const char* end = g_utf8_offset_to_pointer(out.c_str(), 120);
    out.resize(size_t(end - out.c_str()));
  }
  return out;
}

std::string unique_name(const std::string& name, const std::vector<Attached>& taken) {
  auto used = [&](const std::string& n) {
    return std::any_of(taken.begin(), taken.end(), [&](const Attached& a) { return a.name == n; });
  };
  if (!used(name)) return name;
  // "report.pdf" becomes "report (2).pdf"; the stem gives way so the name stays within 120 characters.
  const size_t dot = name.rfind('.');
  // A dot at the very start is not taken for the beginning of an extension; such a name is all
  // stem.
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  const std::string stem = name.substr(0, name.size() - ext.size());
  // For "report.pdf" the extension takes 4 of the 120 characters, which leaves 116. The tail "
  // (2)" takes 4 more, so the stem may keep 112.
  const long room = 120 - g_utf8_strlen(ext.c_str(), -1);
  // Ends because `taken` is finite: some number is free at the latest after one try more than
  // there are names.
  for (size_t i = 2;; ++i) {
    const std::string tail = " (" + std::to_string(i) + ")";
    std::string s = stem;
    const long keep = room - long(tail.size());
    if (keep > 0 && g_utf8_strlen(s.c_str(), -1) > keep)
      s.resize(size_t(g_utf8_offset_to_pointer(s.c_str(), keep) - s.c_str()));
    const std::string n = s + tail + ext;
    if (!used(n)) return n;
  }
}

// Stands in for a message that can't be parsed. It keeps the uid, so the entry can still be told
// apart.
Incoming placeholder(uint32_t uid) {
  Incoming m;
  m.uid = uid;
  m.subject = "(this message couldn't be read)";
  return m;
}

// Parses one raw message into the record for the screen. Missing headers leave their fields at the
// defaults. `folder` says where attachments go; without it they are listed with a note but not
// written.
Incoming understand_into(uint32_t uid, const std::string& raw, const std::optional<fs::path>& folder) {
  gmime_once();
  GMimeStream* st = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(st);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  // These calls give up only our own references; the message holds on to what it still needs for
  // decoding its parts later.
  g_object_unref(parser);
  g_object_unref(st);
  if (!msg) return placeholder(uid);
  Incoming m;
  m.uid = uid;
  GMimeObject* top = GMIME_OBJECT(msg);

  // Only the first sender is used. If it is a group, its first member stands for it, and an empty
  // group leaves name and address blank.
  if (InternetAddressList* from = g_mime_message_get_from(msg); from && internet_address_list_length(from) > 0) {
    InternetAddress* ia = internet_address_list_get_address(from, 0);
    if (INTERNET_ADDRESS_IS_GROUP(ia)) {
      InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia));
      ia = members && internet_address_list_length(members) > 0 ? internet_address_list_get_address(members, 0)
                                                                : nullptr;
    }
    if (ia && INTERNET_ADDRESS_IS_MAILBOX(ia)) {
      const char* n = internet_address_get_name(ia);
      const char* a = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
      m.from_name = n ? n : "";
      // In lower case, which the mailer-daemon and postmaster tests further down rely on.
      m.from_email = lower(a ? a : "");
    }
  }
  if (const char* s = g_mime_message_get_subject(msg)) m.subject = s;
  if (GDateTime* d = g_mime_message_get_date(msg)) m.date = rfc3339(d);
  if (const char* id = g_mime_message_get_message_id(msg)) m.message_id = id;
  if (std::string irt = header(top, "In-Reply-To"); !irt.empty()) {
    GMimeReferences* refs = g_mime_references_parse(nullptr, irt.c_str());
    int n = refs ? g_mime_references_length(refs) : 0;
    // The last id is taken when several are listed. A header in which no id is found is kept as
    // trimmed text instead of being lost.
    m.in_reply_to = n > 0 ? g_mime_references_get_message_id(refs, n - 1) : trim(irt);
    if (refs) g_mime_references_free(refs);
  }
  if (std::string r = header(top, "References"); !r.empty()) {
    if (GMimeReferences* refs = g_mime_references_parse(nullptr, r.c_str())) {
      // The order of the header is kept, which by convention runs from the oldest message to the
      // direct parent.
      for (int i = 0; i < g_mime_references_length(refs); ++i)
        m.references.push_back(g_mime_references_get_message_id(refs, i));
      g_mime_references_free(refs);
    }
  }
  const std::string auto_sub = trim(header(top, "Auto-Submitted"));
  const std::string precedence = lower(trim(header(top, "Precedence")));
  // One sign is enough. Auto-Submitted with "no" marks mail written by a person, so it doesn't
  // count. The List- headers count by being there at all, even when empty.
  m.automatic = (!auto_sub.empty() && lower(auto_sub) != "no") || precedence == "bulk" || precedence == "junk" ||
                precedence == "list" || precedence == "auto_reply" ||
                g_mime_object_get_header(top, "List-Id") != nullptr ||
                g_mime_object_get_header(top, "List-Unsubscribe") != nullptr ||
                m.from_email.rfind("mailer-daemon@", 0) == 0 || m.from_email.rfind("postmaster@", 0) == 0;
  m.spam_flag = trim(header(top, "X-Spam-Status"));

  // Only the topmost Authentication-Results header is read. Mail servers add theirs at the top, so
  // lower ones come from earlier stops or from the sender and must not supply the verdicts.
  std::string ar;
  GMimeHeaderList* hl = g_mime_object_get_header_list(top);
  for (int i = 0; hl && i < g_mime_header_list_get_count(hl); ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(hl, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Authentication-Results") == 0) {
      const char* v = g_mime_header_get_value(h);
      ar = v ? v : "";
      break;
    }
  }
  m.auth.dkim = result_for(ar, "dkim");
  m.auth.spf = result_for(ar, "spf");
  m.auth.dmarc = result_for(ar, "dmarc");
  m.auth.signed_domain = signed_domain(ar);
  // Tells "no server reported anything" from a header that lacks one of the methods; in both cases
  // the verdict itself is "".
  m.auth.checked = !trim(ar).empty();

  std::optional<std::string> plain, html;
  // Counts attachments, not parts, so the fallback names run 1, 2, 3 whatever text parts lie
  // between them.
  size_t number = 0;
  GMimePartIter* it = g_mime_part_iter_new(top);
  std::vector<GMimeObject*> parts;
  // A body that isn't a multipart is put in directly. The search in the loop below then keeps it
  // from being listed twice if the iterator yields it too.
  if (GMimeObject* body = g_mime_message_get_mime_part(msg)) {
    if (!GMIME_IS_MULTIPART(body)) parts.push_back(body);
  }
  if (g_mime_part_iter_is_valid(it)) {
    do {
      GMimeObject* o = g_mime_part_iter_get_current(it);
      if (std::find(parts.begin(), parts.end(), o) == parts.end()) parts.push_back(o);
    } while (g_mime_part_iter_next(it));
  }
  g_mime_part_iter_free(it);
  for (GMimeObject* o : parts) {
    // Containers and embedded messages are no GMimePart, so the cast below would not hold for
    // them.
    if (!GMIME_IS_PART(o)) continue;
    GMimePart* p = GMIME_PART(o);
    if (g_mime_part_is_attachment(p)) {
      ++number;
      const char* given = g_mime_part_get_filename(p);
      Attached a;
      // Cleaned first, then compared with the names already taken. Two parts called "a.pdf" would
      // otherwise write to the same file, because all attachments of a message share its folder.
      a.name = unique_name(clean_name(given ? given : "", number), m.attachments);
      std::string bytes = decoded(p);
      // The size after decoding, which is smaller than what a base64 part takes up in the message.
      a.size = bytes.size();
      // An attachment of exactly the limit is still saved. Either way it gets its entry: `path` is
      // filled by a successful save, otherwise `note` says why there is none.
      if (a.size > kMaxSavedAttachment) a.note = "Too large to keep here — open it in your mail client.";
      else if (!folder) a.note = "Not saved.";
      else a.path = save(*folder, uid, a.name, bytes, a.note);
      m.attachments.push_back(std::move(a));
      continue;
    }
    GMimeContentType* ct = g_mime_object_get_content_type(o);
    // The first text part of each kind is kept and later ones are passed over. Parts marked as
    // attachments have left the loop above, so an attached text file isn't taken for the body.
    if (!plain && g_mime_content_type_is_type(ct, "text", "plain")) plain = text_of(o);
    else if (!html && g_mime_content_type_is_type(ct, "text", "html")) html = text_of(o);
  }
  // Plain text is preferred; the HTML is converted only when the message has no plain part.
  m.full_body = plain ? *plain : html ? html_to_text(*html) : "";
  m.body = strip_quoted(m.full_body);
  // The pointers in `parts` belong to the message, so it is released only after the last of them
  // has been used.
  g_object_unref(msg);
  return m;
}

}  // namespace inbox
