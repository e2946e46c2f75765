/*
 * Drives the mail sender and the SMTP client against a local Python SMTP peer and checks the
 * result from both sides. On the peer's side it reads the stored mails, their envelopes and the
 * logged commands. On the client's side it reads the trace callback and the trace files. The tests
 * cover AUTH LOGIN and AUTH PLAIN, refused recipients and messages, STARTTLS with certificate
 * checking, the HELO fallback, POP before SMTP, the EHLO host name, and the stream and
 * prepared-mail sends. Each test starts its own peer in a fresh folder, so logs and counts hold
 * only that test's traffic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "net/email.h"
#include "platform/inet/base64.h"
#include "tests/support/certificate.h"
#include "tests/support/files.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"

namespace net {
namespace {

using namespace tests::support;

// The peer is started with these credentials, and the tests also search the traces for them, both
// plain and Base64-encoded.
constexpr const char* kUser = "mailer";
constexpr const char* kPassword = "pw-Secret-42";

EMAIL newMail(int port, const std::string& user = kUser, const std::string& password = kPassword) {
  EMAIL mail;
  // The port written with the host holds over the port setting.
  mail.cHost = "127.0.0.1:" + std::to_string(port);
  // The connection goes to the port written in cHost, but the login trace still names this
  // setting, as the expected 'SMTP PORT 25' entry shows.
  mail.nPort = 25;
  mail.cUser = user;
  mail.cCode = password;
  mail.nWait = 5000;
  return mail;
}

void compose(EMAIL& mail, const std::string& to, const std::string& subject = "Test") {
  mail.Clear();
  mail.SetFrom("office@dealer.test");
  mail.SetSubject(subject);
  mail.SetData("Text");
  mail.AddTo(to);
}

std::string randomBytes(std::size_t size, unsigned seed) {
  // A fixed seed makes the bytes, and so the expected hashes, the same on every run. Each byte
  // takes the low eight bits of a 32-bit draw.
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  return data;
}

TEST(SmtpMail, AuthLoginMailWithAttachmentsArrivesIntact) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp", {"--user", kUser, "--password", kPassword});
  ASSERT_GT(server.port(), 0) << server.log();
  // Sizes around the Base64 groups and the 72-character lines, and an empty file.
  const std::vector<std::pair<std::string, std::string>> files = {{"invoice.pdf", randomBytes(100000, 1)},
                                                                  {"scan.tif", randomBytes(54 * 7 + 1, 2)},
                                                                  {"empty.dat", ""},
                                                                  {"two.bin", randomBytes(2, 3)}};
  // 54 bytes fill one 72-character Base64 line, so 54*7+1 = 379 bytes give seven full lines plus
  // one byte padded with '=='. 100000 bytes leave one byte over a multiple of three, and the
  // two-byte file needs a single '='.
  for (const auto& [name, data] : files) writeFile(dir / name, data);

  std::vector<std::string> trace;
  EMAIL mail = newMail(server.port());
  // lDebug together with debugLog collects the client's step messages in trace. traceFolder is
  // where the protocol trace sendmail.log is written and later read.
  mail.lDebug = true;
  mail.traceFolder = dir.path();
  mail.debugLog = [&](const std::string& text) { trace.push_back(text); };
  ASSERT_TRUE(mail.Login());
  mail.Clear();
  mail.SetDebug(true);
  mail.SetFrom("office@dealer.test");
  // The subject carries a byte outside ASCII, which must arrive re-encoded, as the expected
  // Subject header below shows.
  mail.SetSubject("Rechnung Nr. 7 f\x81r Kunde");
  // A line holding only a dot would end the DATA phase, and a leading dot would be lost to
  // dot-stuffing, unless the sender escapes them. The text check below expects both lines back
  // unchanged.
  mail.SetData("Hallo\r\n.\r\n..two\r\nEnde");
  mail.AddTo("a@customer.test");
  mail.AddTo("b@customer.test");
  // The Bcc address must reach the envelope but must not appear in any header.
  mail.AddBc("archive@dealer.test");
  for (const auto& f : files) mail.AddAttach(dir / f.first);
  ASSERT_TRUE(mail.Send());

  const auto mails = receivedMails(server);
  ASSERT_EQ(mails.size(), 1u);
  // The peer stores each mail with a JSON envelope beside it under the same name.
  const std::string envelope = readFile(std::filesystem::path(mails[0]).replace_extension(".json"));
  EXPECT_NE(envelope.find("\"to\": [\"a@customer.test\", \"b@customer.test\", \"archive@dealer.test\"]"),
            std::string::npos)
      << envelope;
  EXPECT_NE(envelope.find("\"auth\": true"), std::string::npos) << envelope;

  const auto parsed = parseMail(mails[0]);
  // The parser must report zero defects, so the MIME structure is well formed as Python's email
  // package reads it.
  EXPECT_EQ(first(parsed, "defects"), "0");
  EXPECT_EQ(first(parsed, "header:Subject"), "Rechnung Nr. 7 f\xC3\xBCr Kunde");
  EXPECT_EQ(first(parsed, "header:From"), "office@dealer.test");
  EXPECT_EQ(first(parsed, "header:Bcc"), "<missing>");
  EXPECT_EQ(first(parsed, "date-valid"), "1");
  EXPECT_EQ(first(parsed, "content-type"), "multipart/mixed");
  // The checker prints the text with CR and LF escaped, hence the backslashes.
  EXPECT_EQ(first(parsed, "text"), "Hallo\\r\\n.\\r\\n..two\\r\\nEnde");
  const std::string text = "Hallo\r\n.\r\n..two\r\nEnde";
  // Each part is compared as content type, file name ('-' for the text), SHA-256 and size, in
  // order. A truncated or reordered attachment therefore fails, and the empty file must still
  // arrive as a part of size 0.
  std::vector<std::string> expectedParts = {"text/plain|-|" + sha256(text) + "|" + std::to_string(text.size())};
  for (const auto& [name, data] : files) {
    expectedParts.push_back("application/octet-stream|" + name + "|" + sha256(data) + "|" +
                            std::to_string(data.size()));
  }
  EXPECT_EQ(all(parsed, "part"), expectedParts);

  EXPECT_TRUE(hasCommand(server, "AUTH LOGIN"));
  EXPECT_TRUE(hasCommand(server, "AUTH-RESULT LOGIN OK"));
  // The client's trace names each protocol step and marks the Bcc recipient separately.
  for (const char* expected : {"SMTP PORT 25", "SMTP LOGIN OK", "LOGIN OK", "SMTP MAIL office@dealer.test",
                               "SMTP RCPT a@customer.test", "SMTP RCPT BCC archive@dealer.test", "SMTP DATA"}) {
    EXPECT_NE(std::find(trace.begin(), trace.end(), expected), trace.end()) << expected;
  }
  // Neither the trace log nor the protocol trace shows the password, plain or encoded.
  const std::string protocol = readFile(dir / "sendmail.log");
  // The protocol trace does log the commands, so the absence of the secrets below shows they were
  // masked, not that nothing was written.
  EXPECT_NE(protocol.find("MAIL FROM: <office@dealer.test>"), std::string::npos);
  // It holds whole messages: readable by its owner only.
  const auto perms = std::filesystem::status(dir / "sendmail.log").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  for (const std::string& secret :
       {std::string(kPassword), platform::inet::base64Encode(kPassword), platform::inet::base64Encode(kUser)}) {
    EXPECT_EQ(protocol.find(secret), std::string::npos) << secret;
    for (const auto& line : trace) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST(SmtpMail, AuthPlainWhenTheServerOffersOnlyPlain) {
  TestFolder dir;
  // With LOGIN left out of the server's offer, the client must pick PLAIN.
  auto server = startSmtpServer(dir, "smtp", {"--user", kUser, "--password", kPassword, "--exclude-auth", "LOGIN"});
  ASSERT_GT(server.port(), 0) << server.log();
  EMAIL mail = newMail(server.port());
  ASSERT_TRUE(mail.Login());
  compose(mail, "a@customer.test");
  EXPECT_TRUE(mail.Send());
  EXPECT_TRUE(hasCommand(server, "AUTH-RESULT PLAIN OK"));
  EXPECT_FALSE(hasCommand(server, "AUTH LOGIN"));
  EXPECT_EQ(receivedMails(server).size(), 1u);
  TIPCLIENTSMTP probe("127.0.0.1:" + std::to_string(server.port()), false);
  bool plain = false;
  // login starts true, so the check shows that ServerSuportSecure clears a method the server does
  // not offer.
  bool login = true;
  EXPECT_TRUE(probe.ServerSuportSecure(plain, login));
  EXPECT_TRUE(plain);
  EXPECT_FALSE(login);
}

TEST(SmtpMail, WrongPasswordIsALoginFailureAndNothingIsSent) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp", {"--user", kUser, "--password", kPassword});
  ASSERT_GT(server.port(), 0) << server.log();
  std::vector<std::string> trace;
  EMAIL mail = newMail(server.port(), kUser, "wrong");
  mail.lDebug = true;
  mail.debugLog = [&](const std::string& text) { trace.push_back(text); };
  EXPECT_FALSE(mail.Login());
  compose(mail, "a@customer.test");
  // Only the messages of the Send call are compared: it logs in again, fails, and stops before any
  // MAIL command.
  trace.clear();
  EXPECT_FALSE(mail.Send());
  EXPECT_EQ(trace, (std::vector<std::string>{"SEND", "LOGIN ERROR", "DATA ERROR"}));
  EXPECT_FALSE(hasCommand(server, "MAIL"));
  EXPECT_TRUE(receivedMails(server).empty());
}

TEST(SmtpMail, RefusalsFailOnlyTheirOwnMessage) {
  TestFolder dir;
  auto server = startSmtpServer(
      dir, "smtp",
      {"--user", kUser, "--password", kPassword, "--refuse", "gone@customer.test", "--tempfail", "busy@customer.test"});
  ASSERT_GT(server.port(), 0) << server.log();
  EMAIL mail = newMail(server.port());
  ASSERT_TRUE(mail.Login());
  struct Step {
    std::vector<std::string> to, bc;
    bool accepted;
  };
  // Three steps are accepted (a, c, e), which gives three mails and three DATA commands, while the
  // other three each end in RSET. A refused Bcc fails the whole message even though its To
  // recipient is accepted.
  const Step steps[] = {
      {{"a@customer.test"}, {}, true},
      {{"gone@customer.test", "b@customer.test"}, {}, false},  // 550
      {{"c@customer.test"}, {}, true},
      {{"busy@customer.test"}, {}, false},  // 450: not accepted either
      {{"d@customer.test"}, {"gone@customer.test"}, false},
      {{"e@customer.test"}, {}, true},
  };
  for (const auto& step : steps) {
    mail.Clear();
    mail.SetFrom("office@dealer.test");
    mail.SetSubject("S");
    mail.SetData("D");
    for (const auto& t : step.to) mail.AddTo(t);
    for (const auto& b : step.bc) mail.AddBc(b);
    EXPECT_EQ(mail.Send(), step.accepted) << step.to.front();
  }
  EXPECT_EQ(receivedMails(server).size(), 3u);
  const auto c = commands(server);
  // The recipient after a refused one is still offered, and each refused transaction is reset.
  EXPECT_NE(std::find(c.begin(), c.end(), "RCPT TO: <b@customer.test>"), c.end());
  EXPECT_EQ(std::count(c.begin(), c.end(), "RSET"), 3);
  EXPECT_EQ(std::count(c.begin(), c.end(), "DATA"), 3);
}

TEST(SmtpMail, TemporaryRefusalOfTheMessageIsAFailure) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp", {"--tempfail-data"});
  ASSERT_GT(server.port(), 0) << server.log();
  // With no user and no password, Login succeeds without authenticating.
  EMAIL mail = newMail(server.port(), "", "");
  ASSERT_TRUE(mail.Login());
  compose(mail, "a@customer.test");
  EXPECT_FALSE(mail.Send());
  EXPECT_EQ(mail.oSmtp->reply.value_or("").substr(0, 3), "250");  // the RSET that followed
  EXPECT_TRUE(hasCommand(server, "RSET"));
}

TEST(SmtpMail, StartTlsBeforeAuthWithTheCertificateChecked) {
  TestFolder dir;
  ASSERT_TRUE(makeCertificate(dir.path()));
  auto server = startSmtpServer(dir, "smtp",
                                {"--user", kUser, "--password", kPassword, "--tls-cert", (dir / "cert.pem").string(),
                                 "--tls-key", (dir / "key.pem").string()});
  ASSERT_GT(server.port(), 0) << server.log();
  {
    TrustOnly trust(dir / "cert.pem");
    EMAIL mail = newMail(server.port());
    ASSERT_TRUE(mail.Login());
    compose(mail, "a@customer.test");
    ASSERT_TRUE(mail.Send());
    const auto mails = receivedMails(server);
    ASSERT_EQ(mails.size(), 1u);
    const std::string envelope = readFile(std::filesystem::path(mails[0]).replace_extension(".json"));
    EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
    const auto c = commands(server);
    const auto starttls = std::find(c.begin(), c.end(), "STARTTLS");
    const auto auth = std::find_if(c.begin(), c.end(), [](const std::string& s) { return s.starts_with("AUTH "); });
    ASSERT_NE(starttls, c.end());
    // STARTTLS must come before the first AUTH command, so the credentials only travel over the
    // encrypted channel.
    EXPECT_LT(starttls, auth);
  }
  {
    // A certificate nobody vouches for: no login, and the credentials never go out.
    std::filesystem::remove(server.dir() / "commands.log");
    TrustOnly trust("/nonexistent.pem");
    EMAIL mail = newMail(server.port());
    EXPECT_FALSE(mail.Login());
    EXPECT_FALSE(hasCommand(server, "AUTH"));
  }
}

TEST(SmtpMail, ServerWithoutEhloIsGreetedWithHelo) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp", {"--no-ehlo"});
  ASSERT_GT(server.port(), 0) << server.log();
  EMAIL mail = newMail(server.port(), "", "");
  ASSERT_TRUE(mail.Login());
  compose(mail, "a@customer.test");
  EXPECT_TRUE(mail.Send());
  const auto c = commands(server);
  ASSERT_GE(c.size(), 2u);
  // The peer refuses EHLO, so the client's second command is HELO.
  EXPECT_TRUE(c[0].starts_with("EHLO "));
  EXPECT_TRUE(c[1].starts_with("HELO "));
  EXPECT_EQ(receivedMails(server).size(), 1u);
}

TEST(SmtpMail, PopLoginBeforeSmtp) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp");
  ASSERT_GT(server.port(), 0) << server.log();
  ScriptPeer pop("pop3_dovecot.sh", dir / "pop3");
  ASSERT_GT(pop.port(), 0) << pop.errors();
  const std::string popHost = "127.0.0.1:" + std::to_string(pop.port());

  std::vector<std::string> trace;
  EMAIL mail = newMail(server.port(), "probe", "probepw");
  mail.cPop3 = popHost;
  mail.lDebug = true;
  mail.traceFolder = dir.path();
  mail.debugLog = [&](const std::string& text) { trace.push_back(text); };
  ASSERT_TRUE(mail.Login());
  EXPECT_NE(std::find(trace.begin(), trace.end(), "POP3 LOGIN OK"), trace.end());
  EXPECT_FALSE(hasCommand(server, "AUTH"));
  compose(mail, "a@customer.test");
  EXPECT_TRUE(mail.Send());
  EXPECT_EQ(receivedMails(server).size(), 1u);
  const std::string popTrace = readFile(dir / "pop3.log");
  EXPECT_NE(popTrace.find("PASS ***"), std::string::npos);
  EXPECT_EQ(popTrace.find("probepw"), std::string::npos);
}

TEST(SmtpClient, GreetingNamesThisHostNeverTheLogin) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp");
  ASSERT_GT(server.port(), 0) << server.log();
  // The zeroed buffer and the size less one keep the name NUL-terminated even if gethostname
  // truncates it.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  struct Case {
    std::string user, password;
    bool secure;
  };
  // Plain and secure opens, an empty password, an address as the user id, and no login at all must
  // each greet with this machine's host name.
  const Case cases[] = {
      {"info", "pw", false}, {"info", "pw", true}, {"info", "", true}, {"me@dealer.test", "pw", true}, {"", "", false},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty command log, so front() is that case's greeting.
    std::filesystem::remove(server.dir() / "commands.log");
    platform::inet::Url url = platform::inet::Url::parse("127.0.0.1:" + std::to_string(server.port()));
    url.userId = c.user;
    url.password = c.password;
    TIPCLIENTSMTP client(url, false);
    ASSERT_TRUE(c.secure ? client.OpenSecure() : client.Open());
    client.Close();
    const auto cmds = commands(server);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.front(), "EHLO " + std::string(host)) << c.user << "/" << c.password;
  }
}

TEST(SmtpClient, StreamWriteAndPreparedMail) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp", {"--user", kUser, "--password", kPassword});
  ASSERT_GT(server.port(), 0) << server.log();
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  {
    // The URL's path lists the recipients, comma-separated, for the stream form of Write.
    TIPCLIENTSMTP client("smtp://" + std::string(kUser) + ":" + kPassword + "@" + host + "/x@a.test,y@a.test", false);
    ASSERT_TRUE(client.OpenSecure());
    ASSERT_TRUE(client.AUTHplain(kUser, kPassword));
    // The stream form sends the URL's user id as sender.
    client.url.userId = "office@dealer.test";
    const std::string message = "Subject: streamed\r\n\r\nbody";
    // Write returns the number of bytes it took, which must be the whole message.
    EXPECT_EQ(client.Write(message, true), static_cast<long>(message.size()));
    client.Close();
  }
  {
    TIPCLIENTSMTP client("smtp://" + std::string(kUser) + ":" + kPassword + "@" + host, false);
    ASSERT_TRUE(client.OpenSecure());
    // The recipient list is a folded header value (CRLF then a tab), and it must be split into the
    // two addresses the envelope shows.
    EXPECT_TRUE(client.sendMail({"office@dealer.test", " p@a.test,\r\n\tq@a.test", "Subject: prepared\r\n\r\nbody"}));
    client.Close();
  }
  const auto mails = receivedMails(server);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(first(parseMail(mails[0]), "header:Subject"), "streamed");
  EXPECT_EQ(first(parseMail(mails[1]), "header:Subject"), "prepared");
  EXPECT_NE(readFile(std::filesystem::path(mails[1]).replace_extension(".json")).find("[\"p@a.test\", \"q@a.test\"]"),
            std::string::npos);
}

TEST(SmtpClient, TraceFilesAreNumberedFromTheFirstFree) {
  TestFolder dir;
  writeFile(dir / "sendmail.log", "a");
  writeFile(dir / "sendmail1.log", "b");
  // Only the trace file's name is checked here; port 1 is never opened. sendmail.log and
  // sendmail1.log already exist, so the first free name is sendmail2.log.
  TIPCLIENTSMTP client("127.0.0.1:1", true, dir.path());
  EXPECT_EQ(client.trace().path(), dir / "sendmail2.log");
}

}  // namespace
}  // namespace net
