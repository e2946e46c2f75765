// TLS for the tests: a certificate for 127.0.0.1 and localhost made per test, and a scope in which
// OpenSSL trusts exactly that certificate.
#pragma once

#include <filesystem>
#include <string>

namespace tests::support {

// <folder>/cert.pem and <folder>/key.pem through the openssl program; false when it failed.
bool makeCertificate(const std::filesystem::path& folder);

class TrustOnly {
 public:
  explicit TrustOnly(const std::filesystem::path& certificate);
  ~TrustOnly();
  TrustOnly(const TrustOnly&) = delete;
  TrustOnly& operator=(const TrustOnly&) = delete;

 private:
  std::string old_;
};

}  // namespace tests::support
