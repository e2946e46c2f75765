/*
 * Starts the SMTP peer and reads what it stored: the mail files in its mail folder, each parsed
 * into key/value fields by a Python checker, and the command log it keeps. first and all read the
 * fields parseMail returns, and sha256 gives attachments a short comparable form.
 */
#include "tests/support/mail_reader.h"

#include <openssl/evp.h>

#include <algorithm>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"

namespace tests::support {

PeerProcess startSmtpServer(const TestFolder& folder, const std::string& name, std::vector<std::string> extra) {
  return startPythonPeer("smtp_server.py", folder / name, std::move(extra));
}

std::vector<std::filesystem::path> receivedMails(const PeerProcess& server) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error-code overload turns a missing mail folder into an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(server.dir() / "mail", ec)) {
    if (e.path().extension() == ".eml") out.push_back(e.path());
  }
  // Sorting by path makes the order independent of the directory listing's order.
  std::sort(out.begin(), out.end());
  return out;
}

MailFields parseMail(const std::filesystem::path& eml) {
  const auto r = runCommand({"/usr/bin/python3", peerScript("smtp_mail_check.py"), eml.string()});
  MailFields out;
  for (const std::string& line : splitLines(r.output)) {
    const auto eq = line.find('=');
    // The split is at the first '=', so values may hold '='; lines without one are dropped, and
    // equal keys keep the order they were printed in.
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  // A failed checker still returns whatever fields it printed, plus this entry with its exit code
  // and error output.
  if (r.exitCode != 0) out.emplace("checker-failed", std::to_string(r.exitCode) + " " + r.errors);
  return out;
}

std::string first(const MailFields& fields, const std::string& key) {
  const auto it = fields.find(key);
  return it == fields.end() ? "<missing>" : it->second;
}

std::vector<std::string> all(const MailFields& fields, const std::string& key) {
  std::vector<std::string> out;
  for (auto [a, b] = fields.equal_range(key); a != b; ++a) out.push_back(a->second);
  return out;
}

std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first: the byte 0x3f becomes "3f", so SHA-256's 32 bytes give 64 characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::vector<std::string> commands(const PeerProcess& server) {
  return splitLines(readFile(server.dir() / "commands.log"));
}

bool hasCommand(const PeerProcess& server, const std::string& prefix) {
  const auto c = commands(server);
  return std::any_of(c.begin(), c.end(), [&](const std::string& s) { return s.starts_with(prefix); });
}

}  // namespace tests::support
