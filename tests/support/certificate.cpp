#include "tests/support/certificate.h"

#include "tests/support/command.h"

namespace tests::support {

bool makeCertificate(const std::filesystem::path& folder) {
  const auto r = runCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                             (folder / "key.pem").string(), "-out", (folder / "cert.pem").string(), "-days", "2",
                             "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  // Success also requires cert.pem to exist, not just a zero exit.
  return r.exitCode == 0 && std::filesystem::exists(folder / "cert.pem");
}

}  // namespace tests::support
