// The service's TLS key and certificate, made on first start and kept in the state folder.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace account_service {

struct Certificate {
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, &X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::filesystem::path cert_file;  // what clients trust (KELVRA_ACCOUNT_SERVICE_CA)
  std::vector<std::string> names;   // the host names and addresses it is valid for
};

// Reads "key.pem" (ECDSA P-256, mode 0600) and "cert.pem" from the folder, making
// either when missing. A certificate that does not name every host in `hosts`
// (besides 127.0.0.1 and localhost), does not match the key, or ends within 30
// days is made again with the same key. Throws Refusal.
Certificate ensure_certificate(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

}  // namespace account_service
