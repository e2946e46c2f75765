// The SMTP peer (aiosmtpd, tests/peers/smtp_server.py) and the independent reading of what it
// received: Python's email package through tests/peers/smtp_mail_check.py.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace tests::support {

// The SMTP server in <folder>/<name>, with the server script's extra options.
PeerProcess startSmtpServer(const TestFolder& folder, const std::string& name, std::vector<std::string> extra = {});

// The stored mails (*.eml) in the order received.
std::vector<std::filesystem::path> receivedMails(const PeerProcess& server);

// What Python's email package reads from a stored mail: key -> values in order ("checker-failed" when
// the reader failed).
using MailFields = std::multimap<std::string, std::string>;
MailFields parseMail(const std::filesystem::path& eml);
// The first value of a key ("<missing>" when there is none), and all its values.
std::string first(const MailFields& fields, const std::string& key);
std::vector<std::string> all(const MailFields& fields, const std::string& key);

// The SHA-256 of bytes in lower-case hex, to compare attachments without printing them.
std::string sha256(const std::string& data);

// The commands the server received, one a line; whether one begins with prefix.
std::vector<std::string> commands(const PeerProcess& server);
bool hasCommand(const PeerProcess& server, const std::string& prefix);

}  // namespace tests::support
