// Shared by the SMTP tests: the aiosmtpd peer, the received mails and their independent reading.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/inet/test_support.h"

namespace net::testing {

using namespace platform::inet::testing;

// Runs the Python SMTP peer in the working folder dir/name with the test's extra flags added. The
// same folder goes to PeerProcess, so the stored mails and commands.log are found through
// server.dir().
inline PeerProcess startSmtpServer(const TempDir& dir, const std::string& name, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3", peerScript("smtp_server.py").string(), "--dir",
                                   (dir / name).string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return PeerProcess(argv, dir / name);
}

inline std::vector<std::filesystem::path> receivedMails(const PeerProcess& server) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // The error_code overload turns a missing mail folder into an empty list instead of an
  // exception. Sorting gives a stable order by file name.
  for (const auto& e : std::filesystem::directory_iterator(server.dir() / "mail", ec)) {
    if (e.path().extension() == ".eml") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What Python's email package reads from a stored mail: key -> values in order.
inline std::multimap<std::string, std::string> parseMail(const std::filesystem::path& eml) {
  const auto r = runCommand({"/usr/bin/python3", peerScript("smtp_mail_check.py").string(), eml.string()},
                            eml.parent_path());
  std::multimap<std::string, std::string> out;
  std::size_t pos = 0;
  // Each output line is split at its first '=', so values may hold '=' themselves. Lines without
  // one are dropped, and a last line without a newline is still read.
  while (pos < r.output.size()) {
    auto end = r.output.find('\n', pos);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(pos, end - pos);
    const auto eq = line.find('=');
    if (eq != std::string::npos) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    pos = end + 1;
  }
  // A failing checker still yields what it printed, plus this marker, so a test that compares keys
  // shows the failure.
  if (r.exitCode != 0) out.emplace("checker-failed", std::to_string(r.exitCode));
  return out;
}

inline std::string first(const std::multimap<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  // The sentinel lets a test expect an absent header, as the Bcc check does.
  return it == m.end() ? "<missing>" : it->second;
}

inline std::vector<std::string> all(const std::multimap<std::string, std::string>& m, const std::string& key) {
  std::vector<std::string> out;
  // Values for equal keys come back in insertion order, which is the checker's output order.
  for (auto [a, b] = m.equal_range(key); a != b; ++a) out.push_back(a->second);
  return out;
}

inline std::string sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // Each digest byte becomes two lowercase hex digits, high nibble first, so a SHA-256 digest
    // gives 64 characters.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// The commands the server received, one a line.
inline std::vector<std::string> commands(const PeerProcess& server) {
  std::vector<std::string> out;
  const std::string text = readText(server.dir() / "commands.log");
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // A trailing newline ends the last line without adding an empty entry, but empty lines in
    // between are kept.
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

inline bool hasCommand(const PeerProcess& server, const std::string& prefix) {
  const auto c = commands(server);
  // This is a prefix match: 'AUTH' also matches 'AUTH LOGIN' and 'AUTH-RESULT ...'.
  return std::any_of(c.begin(), c.end(), [&](const std::string& s) { return s.starts_with(prefix); });
}

}  // namespace net::testing
