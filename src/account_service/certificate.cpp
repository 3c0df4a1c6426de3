// Making and checking the self-signed certificate: a P-256 key through OpenSSL, names for every served host.
#include "account_service/certificate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "account_service/state_folder.hpp"

namespace account_service {

namespace fs = std::filesystem;

namespace {

// Gives a folder a private key and a self-signed certificate, and returns both loaded.
// ensure_certificate settles the key first, because the certificate is checked against it and
// signed with it. A stored certificate stays only if it matches the key, names the wanted hosts
// and has enough time left; otherwise make_cert builds another with the same key. New files go
// through write_file, and detected failures are thrown as Refusal.
constexpr long kValidDays = 5 * 365;
constexpr long kRenewDays = 30;

std::string quoted(const fs::path& p) { return "\u201c" + p.string() + "\u201d"; }

// inet_pton only parses text, so no name is looked up; 16 bytes hold the longer IPv6 form.
bool is_ip(const std::string& h) {
  unsigned char buf[16];
  return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// An empty file that opens counts as found: as a key it ends in a Refusal, as a certificate it is
// replaced.
std::string slurp(const fs::path& p, bool& found) {
  std::ifstream in(p, std::ios::binary);
  found = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Written beside the target and renamed over it, so a crash leaves the old file or the new one.
void write_file(const fs::path& target, const std::string& text, mode_t mode) {
  // The same folder keeps both names on one file system, which rename needs.
  fs::path tmp = target;
  tmp += ".tmp";
  // O_TRUNC clears what an interrupted write left behind, and O_NOFOLLOW fails on a symbolic link
  // instead of writing through it.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  // The umask can narrow open's mode, and an existing file keeps its old one, so fchmod sets the
  // mode before any content goes in. fsync comes before the rename, so the final name does not
  // appear ahead of its data.
  bool ok = fd >= 0 && ::fchmod(fd, mode) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // Saved before close and unlink can change it; a failed rename supplies its own value below.
  int e = errno;
  if (fd >= 0) ::close(fd);
  if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
    if (ok) e = errno;
    ::unlink(tmp.c_str());
    throw Refusal("Cannot write " + quoted(target) + ": " + std::strerror(e) + ".");
  }
}

// The PEM text is not encrypted, so its copies are wiped: the BIO's buffer here, the returned
// string by the caller.
std::string pem_of_key(EVP_PKEY* k) {
  std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  std::string out(data, static_cast<size_t>(n));
  OPENSSL_cleanse(data, static_cast<size_t>(n));
  return out;
}

std::string pem_of_cert(X509* x) {
  std::unique_ptr<BIO, decltype(&BIO_free)> b(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(b.get(), x);
  char* data = nullptr;
  long n = BIO_get_mem_data(b.get(), &data);
  // The BIO owns data, so the bytes are copied out before it is freed.
  return std::string(data, static_cast<size_t>(n));
}

void add_ext(X509* x, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are both x, as it signs itself. The "hash" key identifier is computed from
  // x's public key, so that must be set before the extensions are added.
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw Refusal("Cannot make the certificate (extension " + std::string(OBJ_nid2sn(nid)) + ").");
  // X509_add_ext stores a copy, so ext is still ours to free.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

bool names_all(X509* x, const std::vector<std::string>& names) {
  for (const auto& n : names) {
    // Addresses are matched with IP entries and names with DNS entries, the same split make_cert
    // uses. Only 1 is a match; an error counts as a missing name.
    int ok = is_ip(n) ? X509_check_ip_asc(x, n.c_str(), 0) : X509_check_host(x, n.c_str(), n.size(), 0, nullptr);
    if (ok != 1) return false;
  }
  return true;
}

// With 1825 days of validity and 30 to spare, a certificate is replaced from day 1795 on.
// X509_cmp_time gives 0 for a date it cannot read, which fails both tests and also leads to a new
// certificate.
bool lasts(X509* x) {
  time_t later = std::time(nullptr) + kRenewDays * 24 * 3600;
  return X509_cmp_time(X509_get0_notAfter(x), &later) > 0 && X509_cmp_current_time(X509_get0_notBefore(x)) < 0;
}

X509* make_cert(EVP_PKEY* key, const std::vector<std::string>& names) {
  X509* x = X509_new();
  if (!x) throw Refusal("Cannot make the certificate (out of memory).");
  // Versions count from 0, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  // A random serial: a browser that kept an exception for an older certificate
  // of this service must not see two different certificates with one serial.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial fits its 16 bytes in DER without a leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // Starts an hour back, so a client whose clock runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), kValidDays * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kelvra account service"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  std::string san;
  for (const auto& n : names) san += (san.empty() ? "" : ",") + std::string(is_ip(n) ? "IP:" : "DNS:") + n;
  // An end-entity certificate that clients trust directly: browsers refuse a CA
  // certificate used as a server's own.
  add_ext(x, NID_basic_constraints, "critical,CA:FALSE");
  add_ext(x, NID_key_usage, "critical,digitalSignature");
  add_ext(x, NID_ext_key_usage, "serverAuth");
  add_ext(x, NID_subject_alt_name, san);
  add_ext(x, NID_subject_key_identifier, "hash");
  // Signed last, because the signature covers everything set above.
  if (!X509_sign(x, key, EVP_sha256())) {
    X509_free(x);
    throw Refusal("Cannot sign the certificate.");
  }
  return x;
}

}  // namespace

Certificate ensure_certificate(const fs::path& dir, const std::vector<std::string>& hosts) {
  Certificate out;
  // The fixed names come first and repeats are skipped: hosts "localhost", "a.lan", "a.lan" add
  // only "a.lan".
  out.names = {"127.0.0.1", "localhost"};
  for (const auto& h : hosts)
    if (!h.empty() && std::find(out.names.begin(), out.names.end(), h) == out.names.end()) out.names.push_back(h);
  fs::path key_file = dir / "key.pem";
  out.cert_file = dir / "cert.pem";

  bool found = false;
  std::string key_pem = slurp(key_file, found);
  if (found) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(
        BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())), &BIO_free);
    out.key.reset(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
    // Wiped whether or not it parsed; from here only out.key holds the key.
    OPENSSL_cleanse(key_pem.data(), key_pem.size());
    if (!out.key)
      throw Refusal(
          "The key file " + quoted(key_file) + " does not read. Move it away to have a new key and certificate made.");
    ::chmod(key_file.c_str(), 0600);
  } else {
    out.key.reset(EVP_EC_gen("P-256"));
    if (!out.key) throw Refusal("Cannot make a key for the certificate.");
    std::string pem = pem_of_key(out.key.get());
    write_file(key_file, pem, 0600);
    OPENSSL_cleanse(pem.data(), pem.size());
  }

  std::string cert_pem = slurp(out.cert_file, found);
  if (found) {
    std::unique_ptr<BIO, decltype(&BIO_free)> b(
        BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())), &BIO_free);
    // Text that does not parse leaves cert null, which the next test treats like a missing file.
    out.cert.reset(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  }
  // The null test must come first, since the others read the certificate. Removing a host does not
  // cause a new one, because names_all only looks for the names still wanted.
  if (!out.cert || X509_check_private_key(out.cert.get(), out.key.get()) != 1 ||
      !names_all(out.cert.get(), out.names) || !lasts(out.cert.get())) {
    out.cert.reset(make_cert(out.key.get(), out.names));
    write_file(out.cert_file, pem_of_cert(out.cert.get()), 0644);
  }
  return out;
}

}  // namespace account_service
