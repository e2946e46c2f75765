#include "tests/support/certificate.h"

#include <cstdlib>

#include "tests/support/command.h"

namespace tests::support {

bool makeCertificate(const std::filesystem::path& folder) {
  const auto r = runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                             (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(), "-days", "2",
                             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  return r.exitCode == 0 && std::filesystem::exists(folder / "cert.pem");
}

TrustOnly::TrustOnly(const std::filesystem::path& certificate) {
  if (const char* old = std::getenv("SSL_CERT_FILE")) old_ = old;
  ::setenv("SSL_CERT_FILE", certificate.c_str(), 1);
  ::setenv("SSL_CERT_DIR", "/nonexistent", 1);
}

TrustOnly::~TrustOnly() {
  if (old_.empty()) {
    ::unsetenv("SSL_CERT_FILE");
  } else {
    ::setenv("SSL_CERT_FILE", old_.c_str(), 1);
  }
  ::unsetenv("SSL_CERT_DIR");
}

}  // namespace tests::support
