/*
 * Logs in to a POP3 server on top of the generic inet client. Open connects, then reads the
 * greeting and each reply to USER and PASS through ok, which keeps the last line in reply. Close
 * sends QUIT before disconnecting.
 */
#include "net/pop3.h"

namespace net {

using platform::inet::Client;
using platform::inet::kCrLf;
using platform::inet::Url;

namespace {
constexpr std::size_t kMaxLine = 512;
}

Pop3Client::Pop3Client(Url target, bool withTrace, std::filesystem::path traceFolder)
    : Client(std::move(target), withTrace, "pop3", std::move(traceFolder)) {
  defaultPort = 110;
  exchangeTimeoutMs = kMailSessionMs;
}

bool Pop3Client::ok(std::optional<std::string> line) {
  reply = std::move(line);
  return reply && reply->starts_with("+OK");
}

bool Pop3Client::Open() {
  if (url.userId.empty() || url.password.empty()) return false;
  if (!Client::Open()) return false;
  if (!ok(receiveLine(kMaxLine))) return false;
  if (!sendAll("USER " + url.userId + std::string(kCrLf)) || !ok(receiveLine(kMaxLine))) return false;
  // Any refusal here returns false without closing, so isOpen stays true after a wrong password,
  // as the login test expects.
  if (!sendAll("PASS " + url.password + std::string(kCrLf), true) || !ok(receiveLine(kMaxLine))) return false;
  return true;
}

bool Pop3Client::Close() {
  if (!isOpen()) return false;
  if (sendAll("QUIT" + std::string(kCrLf))) ok(receiveLine(kMaxLine));
  return Client::Close();
}

}  // namespace net
