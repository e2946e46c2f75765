#include "platform/inet/pop3.h"

namespace platform::inet {

namespace {
constexpr std::size_t kMaxLine = 512;
}

Pop3Client::Pop3Client(Url url, bool lTrace, std::filesystem::path traceFolder)
    : Client(std::move(url), lTrace, "pop3", std::move(traceFolder)) {
  nDefaultPort = 110;
}

bool Pop3Client::ok(std::optional<std::string> line) {
  cReply = std::move(line);
  return cReply && cReply->starts_with("+OK");
}

bool Pop3Client::Open() {
  if (oUrl.cUserid.empty() || oUrl.cPassword.empty()) return false;
  if (!Client::Open()) return false;
  if (!ok(InetRecvLine(kMaxLine))) return false;
  if (!InetSendAll("USER " + oUrl.cUserid + std::string(kCrLf)) || !ok(InetRecvLine(kMaxLine))) return false;
  if (!InetSendAll("PASS " + oUrl.cPassword + std::string(kCrLf), true) || !ok(InetRecvLine(kMaxLine))) return false;
  return true;
}

bool Pop3Client::Close() {
  if (!isOpen()) return false;
  if (InetSendAll("QUIT" + std::string(kCrLf))) ok(InetRecvLine(kMaxLine));
  return Client::Close();
}

}  // namespace platform::inet
