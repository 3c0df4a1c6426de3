// A throw-away self-signed certificate for loopback TLS servers in tests, made
// at run time so no key is ever committed.
#pragma once
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace testing_support {

struct TlsCert {
  std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, &X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
  std::string cert_pem;  // what a client trusts
  std::string key_pem;   // for servers that want files
};

// Valid for 127.0.0.1, ::1 and localhost, one day, marked as its own CA.
TlsCert make_self_signed(const std::string& common_name = "kelvra-test");

}  // namespace testing_support
