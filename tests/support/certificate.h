// TLS for the tests: a certificate for 127.0.0.1 and localhost made per test, and a scope in which
// OpenSSL trusts exactly that certificate.
#pragma once

#include <filesystem>

#include "tests/support/environment.h"

namespace tests::support {

// <folder>/cert.pem and <folder>/key.pem through the openssl program; false when it failed.
bool makeCertificate(const std::filesystem::path& folder);

class TrustOnly {
 public:
  explicit TrustOnly(const std::filesystem::path& certificate)
      : file_("SSL_CERT_FILE", certificate.string()), folder_("SSL_CERT_DIR", "/nonexistent") {}

 private:
  ScopedVariable file_;
  ScopedVariable folder_;
};

}  // namespace tests::support
