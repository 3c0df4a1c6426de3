// Requests built and sent through libcurl, the extra CA added to the system's, URL and form encoding.
#include "platform/http/client.hpp"
#include "util/ascii.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace http {

namespace {

// Builds an HTTP request on a fresh libcurl handle, runs it to the end and returns the answer or
// throws Error. Client::send sets the options, then curl_easy_perform calls on_prereq, on_header,
// on_body and on_progress, which share one Transfer on send's stack. A callback that wants to stop
// sets a flag there and returns the value that makes libcurl abort; send reads the flags
// afterwards to give the real reason. The Request and the Client must stay alive until send
// returns, because libcurl is handed pointers into both. The encoders at the end prepare text for
// URLs and form bodies.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Explicit ranges keep the test independent of the locale, which isalnum is not.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '~' || c == '.';
}

// The byte must be unsigned so that both halves index 0 to 15. "/" is 0x2F and becomes "%2F".
void put_hex(std::string& out, unsigned char c) {
  static const char* hex = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

// What the callbacks know and report for one transfer. The pointers refer to objects owned by send
// or its caller, and the flags start false for each request.
struct Transfer {
  Response* resp;
  size_t max_body;
  const Request* req;
  bool too_big = false;
  const Options* o = nullptr;
  bool upload_done = false;
  std::chrono::steady_clock::time_point upload_end{};
  bool answer_began = false;
  std::chrono::steady_clock::time_point answer_start{};
  bool waited_too_long = false;
  bool peer_refused = false;
  bool stopped = false;
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  auto now = std::chrono::steady_clock::now();
  if (!t->upload_done && ulnow >= ultotal) {
    t->upload_done = true;
    t->upload_end = now;
  }
  auto ms = [&](std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
  };
  // Applies only until the first header line arrives; a limit of 0 turns it off. Any nonzero
  // return makes libcurl abort the transfer.
  if (t->upload_done && !t->answer_began && t->o->reply_wait_ms > 0 && ms(t->upload_end) > t->o->reply_wait_ms) {
    t->waited_too_long = true;
    return 1;
  }
  // Counted from the first header line as a total, so an answer that keeps moving is still cut at
  // the limit. stall_ms is the setting that tolerates slow but steady transfers.
  if (t->answer_began && t->o->body_wait_ms > 0 && ms(t->answer_start) > t->o->body_wait_ms) {
    t->waited_too_long = true;
    return 1;
  }
  return 0;
}

// libcurl calls this once a connection is ready and before the request goes out on it, and again
// for a followed redirect, so the address tested is the one really in use.
int on_prereq(void* user, char* conn_primary_ip, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (t->o->allow_peer && !t->o->allow_peer(conn_primary_ip ? conn_primary_ip : "")) {
    t->peer_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // A streaming caller gets the chunk together with the status and headers gathered so far.
  // Returning fewer bytes than were delivered is how libcurl is told to stop.
  if (t->req->on_data) {
    if (t->req->on_data(std::string_view(data, len), *t->resp)) return len;
    t->stopped = true;
    return 0;
  }
  // Tested before appending, so the body never grows past max_body: with a limit of 100 and 90
  // held, 10 more fit and 11 do not. The bytes counted are those after content decoding.
  if (t->resp->body.size() + len > t->max_body) {
    t->too_big = true;
    return 0;  // aborts the transfer
  }
  t->resp->body.append(data, len);
  return len;
}

// Receives one header line per call, the status line and the closing blank line included. It must
// return the full length even for lines it ignores, or libcurl aborts.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!t->answer_began) {
    t->answer_began = true;
    t->answer_start = std::chrono::steady_clock::now();
  }
  if (line.rfind("HTTP/", 0) == 0) {
    t->resp->headers.clear();  // a new answer begins (after 100 Continue or a redirect)
    auto sp = line.find(' ');
    // The status is read here as well as after the transfer because on_data may need it while the
    // body is still arriving. "HTTP/1.1 404 Not Found" gives 404.
    if (sp != std::string_view::npos) t->resp->status = std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t->resp->headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return len;
}

// Adds the extra CA certificates to the context's store, keeping the system's.
CURLcode add_extra_ca(CURL*, void* sslctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
  // The BIO reads the text in place without copying it, so the client's PEM string must outlive
  // the transfer.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
  if (!bio) return CURLE_SSL_CERTPROBLEM;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The store takes its own reference, which is why the certificate is freed right after.
    X509_STORE_add_cert(store, cert);  // a duplicate is harmless
    X509_free(cert);
    ++added;
  }
  // An error left in OpenSSL's queue could be taken for a failure of the handshake that follows.
  ERR_clear_error();  // the loop ends on a "no start line" error
  // PEM text without a single certificate fails the request instead of quietly going on without
  // the extra CA.
  return added ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// libcurl parses its whole CA bundle for every connection (~30 ms with OpenSSL 3, more than the handshake).
// Where it also names a hashed CA directory, as Debian keeps beside the bundle with the same certificates,
// the directory alone is used: OpenSSL then reads only the certificates a chain needs.
bool hashed_ca_dir() {
  // Worked out once per process; the language makes concurrent first calls wait for the result.
  static const bool known = [] {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    char* dir = nullptr;
    if (!h || curl_easy_getinfo(h.get(), CURLINFO_CAPATH, &dir) != CURLE_OK || !dir) return false;
    std::error_code ec;
    // With the error code overload, a missing or unreadable directory is an empty loop and the
    // answer is false.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string n = e.path().filename().string();
      // Looks for eight lower-case hex digits and ".0", such as "0a1b2c3d.0": ten characters, the
      // first non-hex one at index 8. One such name is enough.
      if (n.size() == 10 && n.compare(8, 2, ".0") == 0 && n.find_first_not_of("0123456789abcdef") == 8) return true;
    }
    return false;
  }();
  return known;
}

// Owns a curl header list. libcurl does not copy the list, so it has to live until the transfer is
// over.
struct SList {
  curl_slist* p = nullptr;
  ~SList() { curl_slist_free_all(p); }
  void add(const std::string& s) {
    curl_slist* n = curl_slist_append(p, s.c_str());
    // A failed append leaves the old list intact, so p still points to it and the destructor frees
    // it.
    if (!n) throw Error("out of memory");
    p = n;
  }
};

}  // namespace

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post_json(std::string url, const kelvra::Json& body) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.content_type = "application/json";
  r.body = kelvra::dump(body);
  r.has_body = true;
  return r;
}

// has_body is set even for empty bytes, so the request still goes out with a content type and a
// length of 0.
Request Request::raw(std::string method, std::string url, std::string content_type, std::string body) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.content_type = std::move(content_type);
  r.body = std::move(body);
  r.has_body = true;
  return r;
}

Request Request::post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.content_type = "application/x-www-form-urlencoded";
  r.body = form_encode(fields);
  r.has_body = true;
  return r;
}

// Returns the request itself for chaining. On a temporary, the result has to be copied or used
// within the same expression.
Request& Request::with_bearer(std::string token) {
  bearer = std::move(token);
  return *this;
}

// Adds without replacing: the same name given twice is sent twice.
Request& Request::with_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (kelvra::ascii_ieq(h.name, name)) return h.value;
  return std::nullopt;
}

// Parsing does not throw. The text "null" is valid JSON and gives a value holding null, not
// nullopt.
std::optional<kelvra::Json> Response::json() const {
  if (body.empty()) return std::nullopt;
  kelvra::Json j = kelvra::Json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

Client::Client(Options o) : o_(std::move(o)) {
  if (!o_.extra_ca_file.empty()) {
    std::ifstream in(o_.extra_ca_file, std::ios::binary);
    if (!in) throw Error("could not read the CA file " + o_.extra_ca_file);
    std::stringstream ss;
    ss << in.rdbuf();
    // The added line break keeps the file's BEGIN line from sticking to PEM text that ends without
    // one. The file is read once, so later changes to it are not seen by this client.
    o_.extra_ca_pem += "\n" + ss.str();
  }
}

Response Client::send(const Request& r) const {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) throw Error("could not start an HTTP request");
  CURL* c = h.get();
  Response resp;
  Transfer t{&resp, o_.max_body, &r};
  t.o = &o_;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects may lead only to https, so a followed one cannot carry the request on in clear text.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);  // never fold "/../" away
  // Keeps libcurl from using signals for its time-outs, which does not go together with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o_.timeout_ms);
  if (o_.reply_wait_ms > 0 || o_.body_wait_ms > 0) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // libcurl calls the progress function only when this is off. While nothing moves it does so
    // about once a second, so the waits can overrun by about that much.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  if (o_.allow_peer) {
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &on_prereq);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  }
  if (o_.no_proxy) curl_easy_setopt(c, CURLOPT_PROXY, "");
  if (o_.connect_timeout_ms > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, o_.connect_timeout_ms);
  if (o_.stall_ms > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    // libcurl counts whole seconds: 2500 ms becomes 2. The floor of 1 matters because 400 ms would
    // become 0, which switches the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, o_.stall_ms / 1000));
  }
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Clearing the bundle leaves libcurl's default CA directory as the source of the system's
  // certificates.
  if (hashed_ca_dir()) curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  if (!o_.extra_ca_pem.empty()) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &o_.extra_ca_pem);
  }
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  std::string ua = o_.user_agent.empty() ? std::string("Kelvra/") + KELVRA_VERSION : o_.user_agent;
  curl_easy_setopt(c, CURLOPT_USERAGENT, ua.c_str());
  if (o_.accept_encoding) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

  // A line break in a header would start another header: nothing is sent.
  auto one_line = [](const std::string& t) { return t.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; };
  // Checked before the list is built and before anything is sent. NUL is refused too, since the
  // list takes C strings and would cut the value short there.
  for (const auto& hd : r.headers)
    if (!one_line(hd.name) || !one_line(hd.value)) throw Error("a header of the request holds a line break");
  if (r.bearer && !one_line(*r.bearer)) throw Error("the key holds a line break");
  SList headers;
  for (const auto& hd : r.headers) headers.add(hd.name + ": " + hd.value);
  if (r.bearer) headers.add("Authorization: Bearer " + *r.bearer);
  if (r.has_body) {
    if (!r.content_type.empty()) headers.add("Content-Type: " + r.content_type);
    headers.add("Expect:");  // no 100-continue wait on large bodies
    // The explicit size lets a body hold NUL bytes. POSTFIELDS keeps only the pointer and also
    // switches the request to POST, so a POST with a body needs nothing more below.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
  }
  if (r.method == "GET" && !r.has_body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    // NOBODY tells libcurl that no body follows; changing only the method name would leave it
    // waiting for one.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (r.method != "POST") {
    // Replaces just the method word: a PUT with a body travels like the POST set up above, and a
    // DELETE without one like a GET.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  // Without this, a POST that has no body would go out as libcurl's default GET.
  if (r.method == "POST" && !r.has_body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
  }
  if (headers.p) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.p);

  CURLcode rc = curl_easy_perform(c);
  // The flags come before rc because libcurl reports these stops only as a general write or
  // callback error.
  if (t.too_big)
    throw Error("the answer is larger than " + (o_.max_body >= (1u << 20) ? std::to_string(o_.max_body >> 20) + " MB"
                                                                          : std::to_string(o_.max_body) + " bytes"),
        Error::Cause::TooBig);
  if (t.peer_refused) throw Error("the server's address is not on this network", Error::Cause::PeerRefused);
  if (t.waited_too_long) {
    Error e("the server took too long to answer", Error::Cause::Timeout);
    e.reached = true;
    throw e;
  }
  if (t.stopped) throw Error("the transfer was stopped");
  if (rc != CURLE_OK) {
    std::string m = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    Error::Cause cause = Error::Cause::Other;
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) cause = Error::Cause::Connect;
    bool reached = false;
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      // libcurl's own text counts milliseconds and bytes.
      cause = Error::Cause::Timeout;
      m = "the server took too long to answer";
      curl_off_t connected_us = 0;
      // The connect time stays 0 until the connection is made, which tells a server that was never
      // reached from one that went silent.
      reached = curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_us) == CURLE_OK && connected_us > 0;
    }
    Error e(m, cause);
    e.reached = reached;
    throw e;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

// Works byte by byte, so "é" in UTF-8 becomes "%C3%A9". "a.b" keeps its dot, while ".." becomes
// "%2E%2E".
std::string segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool only_dots = !text.empty() && text.find_first_not_of('.') == std::string_view::npos;
  for (unsigned char ch : text) {
    if (unreserved(ch) && !(only_dots && ch == '.')) out += static_cast<char>(ch);
    else put_hex(out, ch);
  }
  return out;
}

// Unlike segment, a space becomes "+", and a real plus becomes "%2B". The fields q = "a b" and n =
// "1&2" give "q=a+b&n=1%262"; order and repeated names are kept.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  auto enc = [&](std::string_view s) {
    for (unsigned char ch : s) {
      if (unreserved(ch)) out += static_cast<char>(ch);
      else if (ch == ' ') out += '+';
      else put_hex(out, ch);
    }
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += '&';
    enc(fields[i].first);
    out += '=';
    enc(fields[i].second);
  }
  return out;
}

}  // namespace http
