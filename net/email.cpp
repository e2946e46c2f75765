/*
 * Builds and sends the tool's mail. The setters filter addresses and encode the subject. Login
 * optionally logs in over POP3, then opens SMTP (plain first, secure as the second try) and
 * authenticates with AUTH LOGIN or AUTH PLAIN, depending on the greeting lines. Send checks the
 * message, composes it with composeMessage and walks MAIL, then RCPT for each To and Bc, then
 * DATA. Login must come first on the same object, since Send needs oSmtp and lLogin. Clear empties
 * only the message, so one connection can serve several messages, and lost_ keeps the first reason
 * a session ended for every later step.
 */
#include "net/email.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/codepage.h"
#include "platform/file/file.h"
#include "platform/inet/base64.h"
#include "platform/inet/hex.h"

namespace net {

using base::trimWhitespace;

namespace {

// Longest encoded subject word, marks included; with the 15-character start and 2-character end
// this leaves 55 characters of tokens per word.
constexpr std::size_t kEncodedWordMax = 72;
constexpr std::string_view kWordStart = "=?iso-8859-1?Q?";
constexpr std::string_view kWordEnd = "?=";

// An address that could carry line ends or other control characters into the SMTP dialogue or the
// header is not an address.
bool isAddress(std::string_view text) {
  // The '@' test runs on the untrimmed text; a rejected address is dropped silently by the
  // setters, leaving cFrom or the lists unchanged.
  if (text.find('@') == std::string_view::npos) return false;
  const std::string t = trimWhitespace(text);
  return std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

std::string fileName(const std::filesystem::path& path) {
  const std::string text = path.string();
  // Cuts at the last slash or backslash, so "C:\out\a.pdf" and "/out/a.pdf" both give "a.pdf".
  const auto cut = text.find_last_of("\\/");
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  // A quote or a line end would break the header line.
  for (auto& c : name) {
    if (c == '"' || static_cast<unsigned char>(c) < 32) c = '_';
  }
  return name;
}

// Server replies longer than this are cut before they reach cError.
constexpr std::size_t kReplyShown = 100;

// A server's line for the result log: trimmed and cut short.
std::string shown(const std::string& reply) { return trimWhitespace(reply).substr(0, kReplyShown); }

// A server that could not be talked to: "<kind>-Server <host> nicht erreichbar", then why, when it was
// reached: it did not answer in time, it ended the connection, or the last line it sent.
std::string unreachable(std::string_view kind, std::string_view host, const platform::inet::Client& client) {
  using platform::inet::NetError;
  std::string text = std::string(kind) + "-Server " + std::string(host) + " nicht erreichbar";
  // Example: code kNone with the reply "554 no service" gives "SMTP-Server host nicht erreichbar:
  // 554 no service"; kNone with no reply or a blank one gives the bare text.
  switch (client.errorCode()) {
    case NetError::kTimeout:
    case NetError::kDeadline: return text + ": keine Antwort";
    case NetError::kClosed:
    case NetError::kIo: return text + ": Verbindung abgebrochen";
    case NetError::kTooLong:
    case NetError::kTooLarge: return text + ": Antwort zu lang";
    case NetError::kNone:
      if (client.reply && !shown(*client.reply).empty()) return text + ": " + shown(*client.reply);
      return text;
    default: return text;
  }
}

// A server that did not answer in time, broke off or talked without end: trying it again would only
// hold the job as long once more. A refusal, or a connection nobody took, is worth the second try.
bool worthAnotherTry(const platform::inet::Client& client) {
  using platform::inet::NetError;
  switch (client.errorCode()) {
    case NetError::kTimeout:
    case NetError::kDeadline:
    case NetError::kClosed:
    case NetError::kIo:
    case NetError::kTooLong:
    case NetError::kTooLarge: return false;
    // The default also covers kNone, so a server that answered with a refusal still gets the
    // secure try in Login.
    default: return true;
  }
}

}  // namespace

std::string rfc5322Date(const platform::clock::DateTime& when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The weekday is derived from the date by a round trip through epoch milliseconds rather than
  // read from when.
  const int weekday = platform::clock::fromLocalEpochMs(platform::clock::toLocalEpochMs(when)).weekday;
  // Offset in minutes: 60 prints "+0100", -330 becomes '-' and 330, printing "-0530".
  int offset = platform::clock::utcOffsetMinutes(when);
  const char sign = offset < 0 ? '-' : '+';
  offset = offset < 0 ? -offset : offset;
  char buffer[64];
  // (month + 11) % 12 maps 1..12 to 0..11, so 1 gives "Jan" and 12 gives "Dec".
  std::snprintf(buffer, sizeof buffer, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d", kDays[weekday], when.day,
                kMonths[(when.month + 11) % 12], when.year, when.hour, when.minute, when.second, sign, offset / 60,
                offset % 60);
  return buffer;
}

EMAIL::EMAIL(bool debug, std::function<void(const std::string&)> log) : debugLog(std::move(log)), lDebug(debug) {
  Debug("NEW");
  Clear();
}

void EMAIL::Debug(const std::string& text) {
  if (lDebug && debugLog) debugLog(text);
}

void EMAIL::Clear() {
  Debug("CLEAR");
  cFrom.clear();
  cSubject.clear();
  cData.clear();
  cHtml.clear();
  cMail.clear();
  aTo.clear();
  aBc.clear();
  aAttach.clear();
}

bool EMAIL::Quit() {
  Debug("QUIT");
  // Only the SMTP connection is closed; the message and login flags stay, and the result is always
  // true.
  if (oSmtp) oSmtp->Close();
  return true;
}

void EMAIL::SetFrom(std::string_view address) {
  if (isAddress(address)) cFrom = trimWhitespace(address);
}

void EMAIL::SetSubject(std::string_view text) { cSubject = Encode(text); }

void EMAIL::AddTo(std::string_view address) {
  if (isAddress(address)) aTo.push_back(trimWhitespace(address));
}

void EMAIL::AddBc(std::string_view address) {
  if (isAddress(address)) aBc.push_back(trimWhitespace(address));
}

void EMAIL::AddAttach(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) aAttach.push_back(file);
}

std::string EMAIL::Encode(std::string_view text) {
  // The subject is cut to 75 characters first, so the cut counts raw input bytes, before
  // conversion or encoding.
  std::string fixed(text.substr(0, std::min<std::size_t>(text.size(), 75)));
  // A line end in a subject would start a header line of its own.
  for (auto& c : fixed) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  // Converts code page 850 to 1252; an all-ASCII result goes out unencoded.
  const std::string converted = base::cp850ToCp1252(trimWhitespace(fixed));
  if (std::none_of(converted.begin(), converted.end(), [](char c) { return static_cast<unsigned char>(c) > 127; })) {
    return converted;
  }
  std::vector<std::string> tokens;
  for (char c : converted) {
    const auto u = static_cast<unsigned char>(c);
    // Q-encoding: bytes above 127 and space, '=', '?' and '_' become "=XX", so a space becomes
    // "=20".
    if (u > 127 || c == ' ' || c == '=' || c == '?' || c == '_') {
      std::string hex = platform::inet::HB_NLTOHX(u);
      std::string token(1, '=');
      // A one-digit hex text gets a leading '0', so every encoded token is three characters.
      if (hex.size() < 2) token.push_back('0');
      token.append(hex);
      tokens.push_back(std::move(token));
    } else {
      tokens.emplace_back(1, c);
    }
  }
  // Tokens are never split, so "=XX" stays inside one word. Example: 20 encoded tokens (60
  // characters) put 18 in the first word (54) and 2 in the next, joined by CRLF and a space as a
  // folded header line.
  const std::size_t room = kEncodedWordMax - kWordStart.size() - kWordEnd.size();
  std::string out;
  std::string piece;
  auto flush = [&] {
    if (!out.empty()) out += "\r\n ";
    out += std::string(kWordStart) + piece + std::string(kWordEnd);
    piece.clear();
  };
  for (const auto& token : tokens) {
    if (piece.size() + token.size() > room) flush();
    piece += token;
  }
  flush();
  return out;
}

void EMAIL::traceReply() {
  if (oSmtp && oSmtp->reply) Debug(*oSmtp->reply);
}

std::string EMAIL::withReply(std::string_view text) const {
  std::string out(text);
  if (oSmtp && oSmtp->reply) {
    const std::string reply = shown(*oSmtp->reply);
    if (!reply.empty()) out += ": " + reply;
  }
  return out;
}

std::string EMAIL::smtpFailure(std::string_view text) {
  if (oSmtp && oSmtp->isOpen()) return withReply(text);
  // lost_ is filled once per Login, so every step after the session ended reports the same first
  // cause; with no client at all the generic text is used.
  if (lost_.empty()) lost_ = oSmtp ? unreachable("SMTP", cHost, *oSmtp) : "SMTP-Server " + cHost + " nicht erreichbar";
  return lost_;
}

bool EMAIL::Login() {
  bool loginOffered = false;
  bool plainOffered = false;
  cError.clear();
  lost_.clear();
  // Why the POP3 login failed, when it was tried and failed.
  std::string pop3Failure;
  // A successful POP3 login sets lLogin, so SMTP later skips AUTH entirely.
  if (!cPop3.empty()) {
    auto url = platform::inet::Url::parse(cPop3);
    url.userId = cUser;
    url.password = cCode;
    oPop3 = std::make_unique<Pop3Client>(url, lDebug, traceFolder);
    oPop3->nConnTimeout = nWait;
    oPop3->exchangeTimeoutMs = nDeadline;
    const bool ok = oPop3->Open();
    if (ok) {
      lLogin = true;
    } else if (oPop3->reply && oPop3->reply->starts_with("-ERR")) {
      pop3Failure = "Anmeldung abgelehnt: " + shown(*oPop3->reply);
    } else if (oPop3->errorCode() != platform::inet::NetError::kNone || oPop3->reply) {
      pop3Failure = unreachable("POP3", cPop3, *oPop3);
    }
    oPop3->Close();
    Debug(std::string("POP3 LOGIN ") + (ok ? "OK" : "ERROR"));
  }
  auto url = platform::inet::Url::parse(cHost);
  url.userId = cUser;
  url.password = cCode;
  oSmtp = std::make_unique<TIPCLIENTSMTP>(url, lDebug, traceFolder);
  oSmtp->nConnTimeout = nWait;
  oSmtp->exchangeTimeoutMs = nDeadline;
  if (nPort > 0) {
    // A port written with the host setting holds over the port setting.
    oSmtp->defaultPort = nPort;
    Debug("SMTP PORT " + std::to_string(nPort));
  }
  // Without user and code, the session counts as logged in and no AUTH is sent.
  if (cUser.empty() && cCode.empty()) {
    lLogin = true;
    Debug("SMTP AUTO LOGIN");
  }
  lOpen = false;
  // When already logged in, a plain Open is tried first; when not, only OpenSecure is tried, and
  // after a plain failure only if worthAnotherTry allows it.
  if (lLogin) lOpen = oSmtp->Open();
  if (!lLogin || (!lOpen && worthAnotherTry(*oSmtp))) lOpen = oSmtp->OpenSecure();
  if (lOpen) {
    // The greeting reply lists the server's extensions, the offered AUTH methods among them.
    for (const auto& text : oSmtp->replyLines) {
      Debug(text);
      // A line naming both methods sets only loginOffered because of the else.
      if (text.find("LOGIN") != std::string::npos)
        loginOffered = true;
      else if (text.find("PLAIN") != std::string::npos)
        plainOffered = true;
    }
    // With credentials but no method seen in the greeting, both methods are tried.
    if ((!cUser.empty() || !cCode.empty()) && !lLogin && !loginOffered && !plainOffered) {
      loginOffered = plainOffered = true;
    }
    if (!lLogin && loginOffered) {
      lLogin = oSmtp->AUTH(cUser, cCode);
      Debug(std::string("SMTP LOGIN ") + (lLogin ? "OK" : "ERROR"));
    }
    if (!lLogin && plainOffered) {
      lLogin = oSmtp->AUTHplain(cUser, cCode);
      Debug(std::string("SMTP PLAIN ") + (lLogin ? "OK" : "ERROR"));
    }
  }
  Debug(std::string("LOGIN ") + (lLogin ? "OK" : "ERROR"));
  // With no open session, smtpFailure gets empty text and returns the reason the session is over.
  if (!lOpen) {
    cError = smtpFailure({});
  } else if (!lLogin) {
    // A failed POP3 login is the first reason when the server would not take the login without it.
    cError = !pop3Failure.empty() && oSmtp->isOpen() ? pop3Failure : smtpFailure("Anmeldung abgelehnt");
  }
  return lLogin;
}

std::optional<std::string> EMAIL::composeMessage(const platform::clock::DateTime& when) const {
  std::string m;
  m.reserve(cData.size() + cHtml.size() + cMail.size() + 1024);
  m += "From: " + cFrom + "\r\n";
  m += "Reply-To: " + cFrom + "\r\n";
  m += "To: ";
  for (std::size_t i = 0; i < aTo.size(); ++i) {
    if (i) m += ",\r\n\t";
    m += aTo[i];
  }
  m += "\r\n";
  m += "Subject: " + cSubject + "\r\n";
  m += "Date: " + rfc5322Date(when) + "\r\n";
  m += "Mime-Version: 1.0\r\n";
  // cMail is a ready body with its own headers; text, HTML and attachments are ignored when it is
  // set.
  if (!cMail.empty()) {
    m += cMail + "\r\n";
    return m;
  }
  // No attachment and no HTML gives a single text/plain body with no boundary.
  if (aAttach.empty() && cHtml.empty()) {
    m += "Content-Type: text/plain; charset=iso-8859-1\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    m += cData;
    return m;
  }
  // Text plus HTML makes the parts alternatives, even when attachments follow; every other case is
  // mixed.
  m += (!cData.empty() && !cHtml.empty()) ? "Content-Type: multipart/alternative;\r\n"
                                          : "Content-Type: multipart/mixed;\r\n";
  m += "        boundary=\"NextPart\"\r\n\r\n";
  m += "This is a multi-part message in MIME format.\r\n\r\n";
  if (!cData.empty()) {
    m += "--NextPart\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += cData + "\r\n";
  }
  if (!cHtml.empty()) {
    m += "--NextPart\r\nContent-Type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += cHtml + "\r\n\r\n";
  }
  for (const auto& path : aAttach) {
    const auto content = platform::file::readAll(path);
    // One unreadable attachment drops the whole message rather than sending it incomplete.
    if (!content) return std::nullopt;
    // Base64 grows by 4/3, plus about one CRLF per 54 input bytes (72 output characters), which is
    // 2 bytes per 54, or one per 27.
    m.reserve(m.size() + content->size() / 3 * 4 + content->size() / 27 + 512);
    const std::string name = fileName(path);
    m += "--NextPart\r\nContent-Type: application/octet-stream;\r\n        name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n        filename=\"" + name +
         "\"\r\n\r\n";
    m += platform::inet::base64Encode(*content, 72);
    m += "\r\n\r\n";
  }
  m += "--NextPart--\r\n";
  return m;
}

bool EMAIL::Send() {
  Debug("SEND");
  // A failed Login's reason in cError is kept; "nicht angemeldet" is used only when there is none.
  if (!lLogin) {
    Debug("LOGIN ERROR");
    Debug("DATA ERROR");
    if (cError.empty()) cError = "nicht angemeldet";
    return false;
  }
  cError.clear();
  const bool noText = cData.empty() && cHtml.empty() && cMail.empty();
  if (cFrom.empty() || cSubject.empty() || aTo.empty() || noText) {
    Debug("DATA ERROR");
    // The first missing part wins, in order: sender, recipient, subject, text.
    cError = cFrom.empty()      ? "keine Absenderadresse"
             : aTo.empty()      ? "keine Empfaengeradresse"
             : cSubject.empty() ? "kein Betreff"
                                : "kein Text";
    return false;
  }
  const auto message = composeMessage(platform::clock::processClock().now());
  if (!message) {
    // An attachment vanished or cannot be read: the mail would go out incomplete.
    Debug("DATA ERROR");
    cError = "Anhang nicht lesbar";
    return false;
  }
  // Without an SMTP client the MAIL step counts as refused.
  bool ok = oSmtp && oSmtp->Mail(cFrom);
  Debug((ok ? "SMTP MAIL " : "SMTP MAIL ERROR ") + cFrom);
  traceReply();
  if (!ok) cError = smtpFailure("Absender abgelehnt");
  if (ok) {
    for (const auto& to : aTo) {
      const bool accepted = oSmtp->Rcpt(to);
      Debug((accepted ? "SMTP RCPT " : "SMTP RCPT ERROR ") + to);
      traceReply();
      // Only the first refused recipient sets cError; RCPT is still sent for the rest, so each one
      // appears in the trace.
      if (ok && !accepted) cError = smtpFailure("Empfaenger abgelehnt");
      ok = ok && accepted;
    }
    for (const auto& bc : aBc) {
      const bool accepted = oSmtp->Rcpt(bc);
      Debug((accepted ? "SMTP RCPT BCC " : "SMTP RCPT BCC ERROR ") + bc);
      traceReply();
      if (ok && !accepted) cError = smtpFailure("Blindkopie abgelehnt");
      ok = ok && accepted;
    }
  }
  if (ok) {
    // DATA is sent only when MAIL and every RCPT were accepted.
    ok = oSmtp->Data(*message);
    Debug(ok ? "SMTP DATA" : "SMTP DATA ERROR");
    traceReply();
    if (!ok) cError = smtpFailure("Nachricht abgelehnt");
  }
  // A refused transaction is ended, so that the next message on this connection starts clean.
  if (!ok && oSmtp && oSmtp->isOpen()) oSmtp->Reset();
  return ok;
}

}  // namespace net
