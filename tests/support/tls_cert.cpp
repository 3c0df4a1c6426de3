// Making the throw-away certificate: a P-256 key, a day's validity, names for 127.0.0.1 and localhost.
#include "support/tls_cert.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace testing_support {

namespace {

// Makes a P-256 key and a certificate signed with that same key, and returns them as OpenSSL
// objects and as PEM text. The fields and extensions are set first and the signature comes last,
// because it covers everything set before it. The PEM text is written to memory BIOs and copied
// out, since each BIO owns its buffer and frees it.
std::string bio_text(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}

// The context names the certificate as both issuer and subject. X509_add_ext stores a copy,
// appended at -1, so the extension made here is still ours to free.
void add_ext(X509* x, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("test certificate: bad extension");
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

TlsCert make_self_signed(const std::string& common_name) {
  TlsCert out;
  out.key.reset(EVP_EC_gen("P-256"));
  if (!out.key) throw std::runtime_error("test certificate: key generation failed");
  out.cert.reset(X509_new());
  X509* x = out.cert.get();
  // The version field counts from zero: 2 means version 3, the one that has extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Offsets in seconds from now; the start lies a minute back, so the certificate is already valid
  // when first used.
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, out.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  add_ext(x, NID_basic_constraints, "critical,CA:TRUE");
  add_ext(x, NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_ext(x, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  // The hash is taken from the public key, so the key must be set before this.
  add_ext(x, NID_subject_key_identifier, "hash");
  if (!X509_sign(x, out.key.get(), EVP_sha256())) throw std::runtime_error("test certificate: signing failed");

  std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(cb.get(), x);
  out.cert_pem = bio_text(cb.get());
  std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(kb.get(), out.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.key_pem = bio_text(kb.get());
  return out;
}

}  // namespace testing_support
