// Client side of SMTP: greeting (EHLO, HELO when the server does not know EHLO), STARTTLS when the
// server offers it, AUTH LOGIN and PLAIN, and one message with MAIL, RCPT and DATA.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/mail_deadline.h"
#include "platform/inet/client.h"

namespace net {

// A prepared mail: sender, recipients separated by ",", and the full message text.
struct MailObject {
  std::string from;
  std::string to;
  std::string text;
};

class TIPCLIENTSMTP : public platform::inet::Client {
 public:
  // Default port 25, time-out 5000 ms, the session's deadline kMailSessionMs (exchangeTimeoutMs) from
  // connect, started anew by each MAIL and QUIT; DATA adds the time of its data, and the data and the
  // answer after it are waited for up to that deadline, not the time-out. With withTrace the
  // protocol trace goes to "sendmail.log" in traceFolder (or the first free "sendmail<n>.log").
  TIPCLIENTSMTP(platform::inet::Url target, bool withTrace, std::filesystem::path traceFolder = {});
  TIPCLIENTSMTP(std::string_view target, bool withTrace, std::filesystem::path traceFolder = {});

  bool isAuth = false;
  // Every line of the last reply; reply holds its last line.
  std::vector<std::string> replyLines;

  bool Open(std::optional<std::string_view> target = std::nullopt);
  bool Close() override;
  long Write(std::string_view data, bool commit = false) override;
  bool Mail(std::string_view from);
  bool Rcpt(std::string_view to);
  bool Data(std::string_view message);
  bool Commit() override;
  bool Quit();
  // Ends a failed transaction so that the next MAIL starts clean.
  bool Reset();
  // Reads one whole reply (all its lines); true for a 2xx or 3xx reply. A reply that does not come
  // whole (time-out, deadline, connection end, beyond the ceiling) ends the connection: a late reply
  // would be taken as the answer to the next command.
  bool GetOK();
  bool OpenSecure(std::optional<std::string_view> target = std::nullopt);
  bool AUTH(std::string_view user, std::string_view password);
  bool AUTHplain(std::string_view user, std::string_view password);
  bool ServerSuportSecure(bool& plainOffered, bool& loginOffered);
  bool sendMail(const MailObject& mail);

  // The server's extensions from its last EHLO reply ("AUTH LOGIN PLAIN", "STARTTLS" ...).
  const std::vector<std::string>& capabilities() const { return capabilities_; }

 private:
  // sendAll that ends the connection when the command does not go out whole.
  bool send(std::string_view data, bool secret = false);
  bool greet(std::optional<std::string_view> target);
  bool hello(const std::string& name);
  bool offers(std::string_view keyword) const;

  std::vector<std::string> capabilities_;
};

}  // namespace net
