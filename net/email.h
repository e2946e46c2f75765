// The tool's mail message: server settings, login (POP3 before SMTP, AUTH LOGIN, AUTH PLAIN),
// composing a MIME message (text, HTML, Base64 attachments, encoded subject) and sending it over
// one SMTP connection that serves every message of a job.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/pop3.h"
#include "net/tipclient_smtp.h"
#include "platform/clock/clock.h"

namespace net {

class EMAIL {
 public:
  // New: logged out, empty message, port 0, wait 50000 ms. `log` receives the trace texts (the
  // job's trace log) while lDebug is on.
  explicit EMAIL(bool lDebug = false, std::function<void(const std::string&)> log = {});

  // Server settings, set by the caller. cHost and cPop3 may carry ":port".
  std::string cHost;
  std::string cPop3;
  std::string cUser;
  std::string cCode;
  int nPort = 0;
  int nWait = 50000;
  // Milliseconds each client's session may take for its greeting and login, and the SMTP session for
  // each mail besides the time its data needs on a slow line.
  int nDeadline = kMailSessionMs;

  // Where the trace texts of Debug go; nothing is written without it.
  std::function<void(const std::string&)> debugLog;
  // Folder of the clients' protocol traces (the data folder); empty is the working folder.
  std::filesystem::path traceFolder;

  bool Login();
  bool Send();
  void Clear();
  bool Quit();
  void Debug(const std::string& text);
  void SetFrom(std::string_view address);
  void SetSubject(std::string_view text);
  void SetData(std::string_view text) { cData = text; }
  void SetMail(std::string_view text) { cMail = text; }
  void SetHtml(std::string_view text) { cHtml = text; }
  bool SetDebug(bool on = false) { return lDebug = on; }
  static std::string Encode(std::string_view text);
  void AddTo(std::string_view address);
  void AddBc(std::string_view address);
  void AddAttach(const std::filesystem::path& file);

  // The message text Send would transfer, dated `when` (local time); no value when an attachment cannot
  // be read.
  std::optional<std::string> composeMessage(const platform::clock::DateTime& when) const;

  // Message state, readable for the callers' checks.
  std::unique_ptr<TIPCLIENTSMTP> oSmtp;
  std::unique_ptr<Pop3Client> oPop3;
  std::string cFrom;
  std::string cSubject;
  std::vector<std::string> aTo;
  std::vector<std::string> aBc;
  std::string cData;
  std::string cHtml;
  std::string cMail;
  std::vector<std::filesystem::path> aAttach;
  bool lDebug = false;
  bool lLogin = false;
  bool lOpen = false;
  // Why the last Login or Send failed, in a few words for the result log ("Anmeldung abgelehnt:
  // 535 ..."); empty after one that succeeded. A Send after a failed login keeps the login's reason,
  // a Send after the SMTP session ended the reason it ended ("SMTP-Server ... nicht erreichbar: keine
  // Antwort").
  std::string cError;

 private:
  void traceReply();
  // The server's last reply line, cut short, after text; text alone when there is none.
  std::string withReply(std::string_view text) const;
  // Why the last SMTP step failed: while the session is open the server refused it (text and its
  // reply); once it is over, why it ended, for this and every later step.
  std::string smtpFailure(std::string_view text);

  // Why the SMTP session of the last Login is over; empty while it lasts.
  std::string lost_;
};

// "Tue, 3 Feb 2009 14:05:09 +0100": a local time with the host zone's offset at that time.
std::string rfc5322Date(const platform::clock::DateTime& when);

}  // namespace net
