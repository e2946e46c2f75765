#include "net/tipclient_smtp.h"

#include "base/ascii.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <limits>
#include <strings.h>
#include <unistd.h>

#include "platform/inet/base64.h"
#include "platform/regex/regex.h"

namespace net {

using platform::inet::kCrLf;

namespace {

constexpr std::size_t kMaxReplyLine = 512;
// A reply longer than this is a server streaming without end, not an SMTP reply.
constexpr std::size_t kMaxReplyLines = 200;
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// The slowest line a message's data is given time for, in bytes per second.
constexpr std::uint64_t kSlowestDataRate = 16 * 1024;

std::string localHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string line(std::string_view command) { return std::string(command) + std::string(kCrLf); }

bool isCode(std::string_view text) {
  return text.size() >= 3 && std::isdigit(static_cast<unsigned char>(text[0])) &&
         std::isdigit(static_cast<unsigned char>(text[1])) && std::isdigit(static_cast<unsigned char>(text[2]));
}

// SMTP transparency: a line that begins with "." gets one more in front.
std::string dotStuff(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 1000 + 8);
  std::size_t pos = 0;
  bool lineStart = true;
  while (pos < message.size()) {
    if (lineStart && message[pos] == '.') out.push_back('.');
    const auto lf = message.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? message.size() : lf + 1;
    out.append(message.substr(pos, end - pos));
    lineStart = lf != std::string_view::npos;
    pos = end;
  }
  return out;
}

}  // namespace

TIPCLIENTSMTP::TIPCLIENTSMTP(platform::inet::Url target, bool withTrace, std::filesystem::path traceFolder)
    : Client(std::move(target), withTrace, "sendmail", std::move(traceFolder)) {
  defaultPort = 25;
  nConnTimeout = 5000;
  exchangeTimeoutMs = kMailSessionMs;
}

TIPCLIENTSMTP::TIPCLIENTSMTP(std::string_view target, bool withTrace, std::filesystem::path traceFolder)
    : TIPCLIENTSMTP(platform::inet::Url::parse(target), withTrace, std::move(traceFolder)) {}

bool TIPCLIENTSMTP::GetOK() {
  replyLines.clear();
  reply.reset();
  std::size_t bytes = 0;
  for (;;) {
    auto text = receiveLine(kMaxReplyLine);
    bytes += text ? text->size() : 0;
    if (!text || replyLines.size() >= kMaxReplyLines || bytes > kMaxReplyBytes) {
      if (text) setError(platform::inet::NetError::kTooLarge, "reply without end");
      replyLines.clear();
      Client::Close();
      return false;
    }
    replyLines.push_back(*text);
    // "250-..." continues the reply, "250 ..." (or a bare code) ends it; anything else is not SMTP.
    if (!isCode(*text) || (replyLines.size() > 1 && text->compare(0, 3, replyLines.front(), 0, 3) != 0)) {
      reply = std::move(*text);
      return false;
    }
    if (text->size() == 3 || (*text)[3] == ' ') {
      reply = std::move(*text);
      break;
    }
    if ((*text)[3] != '-') {
      reply = std::move(*text);
      return false;
    }
  }
  // Only a positive completion or an intermediate reply is success; 4xx and 5xx are refusals.
  return (*reply)[0] == '2' || (*reply)[0] == '3';
}

bool TIPCLIENTSMTP::send(std::string_view data, bool secret) {
  if (sendAll(data, secret)) return true;
  Client::Close();
  return false;
}

bool TIPCLIENTSMTP::hello(const std::string& name) {
  if (!send(line("EHLO " + name))) return false;
  if (GetOK()) {
    capabilities_.assign(replyLines.begin() + (replyLines.empty() ? 0 : 1), replyLines.end());
    for (auto& c : capabilities_) c = c.size() > 4 ? c.substr(4) : std::string();
    return true;
  }
  // A server that does not know EHLO answers with a 5xx reply; greet the old way then.
  if (!reply || reply->empty() || (*reply)[0] != '5') return false;
  capabilities_.clear();
  return send(line("HELO " + name)) && GetOK();
}

bool TIPCLIENTSMTP::offers(std::string_view keyword) const {
  for (const auto& c : capabilities_) {
    if (base::startsWithNoCase(c, keyword) && (c.size() == keyword.size() || c[keyword.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

bool TIPCLIENTSMTP::greet(std::optional<std::string_view> target) {
  capabilities_.clear();
  if (!Client::Open(target)) return false;
  // A server that does not greet properly is not a mail server worth talking to.
  if (!GetOK()) {
    Client::Close();
    return false;
  }
  setReceiveTimeout(nConnTimeout);
  // The greeting names this host: the login name would travel in clear text before STARTTLS, and it
  // is no domain a server can check.
  const std::string name = localHostName();
  if (!hello(name)) {
    Client::Close();
    return false;
  }
  if (!isTls() && offers("STARTTLS")) {
    // Credentials and mail go only over the encrypted channel once the server offers it.
    if (!send(line("STARTTLS")) || !GetOK() || !startTls() || !hello(name)) {
      Client::Close();
      return false;
    }
  }
  return true;
}

bool TIPCLIENTSMTP::Open(std::optional<std::string_view> target) { return greet(target); }

bool TIPCLIENTSMTP::OpenSecure(std::optional<std::string_view> target) { return greet(target); }

bool TIPCLIENTSMTP::Close() {
  setReceiveTimeout(nConnTimeout);
  closeTrace();
  const bool wasOpen = isOpen();
  if (wasOpen) Quit();
  Client::Close();
  return wasOpen;
}

bool TIPCLIENTSMTP::Mail(std::string_view from) {
  // A transaction begins: it gets its own time, whatever the mails before took.
  restartDeadline();
  return send(line("MAIL FROM: <" + std::string(from) + ">")) && GetOK();
}

bool TIPCLIENTSMTP::Rcpt(std::string_view to) { return send(line("RCPT TO: <" + std::string(to) + ">")) && GetOK(); }

bool TIPCLIENTSMTP::Data(std::string_view message) {
  if (!send(line("DATA")) || !GetOK()) return false;
  std::string text = dotStuff(message);
  text += "\r\n.\r\n";
  extendDeadline(
      std::chrono::milliseconds(static_cast<std::int64_t>(text.size() * std::uint64_t{1000} / kSlowestDataRate)));
  // A slow server may take longer than one time-out to read the data and to answer after it: while it
  // does, only the transaction's deadline ends the wait, so that a silent server still ends there. The
  // time-out reaches past the deadline, so that a wait always ends at the deadline, never at a time-out
  // that falls in the same millisecond.
  if (const auto left = deadlineLeftMs()) {
    setReceiveTimeout(static_cast<int>(
        std::min<long long>(static_cast<long long>(*left) + nConnTimeout, std::numeric_limits<int>::max())));
  }
  const bool ok = send(text) && GetOK();
  setReceiveTimeout(nConnTimeout);
  return ok;
}

bool TIPCLIENTSMTP::Commit() { return send("\r\n.\r\n") && GetOK(); }

bool TIPCLIENTSMTP::Quit() {
  isAuth = false;
  restartDeadline();
  return send(line("QUIT")) && GetOK();
}

bool TIPCLIENTSMTP::Reset() { return send(line("RSET")) && GetOK(); }

bool TIPCLIENTSMTP::AUTH(std::string_view user, std::string_view password) {
  const std::string login = base::replaceAll(user, "&at;", "@");
  isAuth = send(line("AUTH LOGIN")) && GetOK() && send(line(platform::inet::base64Encode(login)), true) && GetOK() &&
           send(line(platform::inet::base64Encode(password)), true) && GetOK();
  return isAuth;
}

bool TIPCLIENTSMTP::AUTHplain(std::string_view user, std::string_view password) {
  std::string credentials;
  credentials.push_back('\0');
  credentials.append(user);
  credentials.push_back('\0');
  credentials.append(password);
  isAuth = send(line("AUTH PLAIN " + platform::inet::base64Encode(credentials)), true) && GetOK();
  return isAuth;
}

long TIPCLIENTSMTP::Write(std::string_view data, bool commit) {
  if (!initialized) {
    if (url.file.empty()) return -1;
    if (!Mail(url.userId)) return -1;
    static const platform::regex::Regex comma(",");
    for (const auto& to : comma.split(url.file)) {
      if (!Rcpt(to)) return -1;
    }
    if (!send(line("DATA")) || !GetOK()) return -1;
    initialized = true;
  }
  return Client::Write(data, commit);
}

bool TIPCLIENTSMTP::ServerSuportSecure(bool& plainOffered, bool& loginOffered) {
  plainOffered = loginOffered = false;
  if (OpenSecure()) {
    for (const auto& text : replyLines) {
      if (text.find("LOGIN") != std::string::npos)
        loginOffered = true;
      else if (text.find("PLAIN") != std::string::npos)
        plainOffered = true;
    }
    Close();
  }
  return plainOffered || loginOffered;
}

bool TIPCLIENTSMTP::sendMail(const MailObject& mail) {
  if (!isOpen()) return false;
  if (!isAuth && !AUTH(url.userId, url.password)) return false;
  std::string to;
  for (char c : mail.to) {
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') to.push_back(c);
  }
  static const platform::regex::Regex comma(",");
  bool ok = Mail(mail.from);
  if (ok) {
    for (const auto& address : comma.split(to)) ok = Rcpt(address) && ok;
  }
  if (ok) ok = Data(mail.text);
  if (!ok && isOpen()) Reset();
  return ok;
}

}  // namespace net
