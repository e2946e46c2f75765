// POP3 login (USER and PASS), used as the login before SMTP.
#pragma once

#include <filesystem>

#include "net/mail_deadline.h"
#include "platform/inet/client.h"

namespace net {

class Pop3Client : public platform::inet::Client {
 public:
  // Port 110 unless the URL names one, the session's deadline kMailSessionMs (exchangeTimeoutMs)
  // from connect to QUIT; the trace file is "pop3.log" (or the first free numbered one).
  Pop3Client(platform::inet::Url target, bool withTrace, std::filesystem::path traceFolder = {});

  // Connects, reads the greeting and logs in. Fails at once, without connecting, when the user id or
  // the password is empty. The password is never traced.
  bool Open();
  // "QUIT" and disconnect.
  bool Close() override;

 private:
  bool ok(std::optional<std::string> line);
};

}  // namespace net
