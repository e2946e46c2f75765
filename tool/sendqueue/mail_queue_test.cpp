// Job "003" and the receipts against a real SMTP server (aiosmtpd): every mail read back with Python's
// email package, attachments with pdftotext, journals with python3-dbf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/fault.h"
#include "platform/path/path.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using tests::support::first;
using tests::support::parseMail;
using tests::support::PeerProcess;
using tests::support::receivedMails;
using tests::support::TestFolder;

// The envelope of a stored mail: sender and recipients, as the server took them.
struct Envelope {
  std::string from;
  std::vector<std::string> to;
};

Envelope envelopeOf(const std::filesystem::path& eml) {
  std::filesystem::path meta = eml;
  meta.replace_extension(".json");
  const std::string text =
      testing::output({"/usr/bin/python3", "-c",
                       "import json,sys; m=json.load(open(sys.argv[1])); print(m['from']); [print(t) for t in m['to']]",
                       meta.string()});
  const auto lines = testing::splitLines(text);
  Envelope e;
  if (!lines.empty()) e.from = lines[0];
  e.to.assign(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
  return e;
}

// The text of the PDF attached to a stored mail, as pdftotext reads it.
std::string attachedPdfText(const std::filesystem::path& eml) {
  const std::string pdf = eml.string() + ".pdf";
  testing::output({"/usr/bin/python3", "-c",
                   "import email,sys\n"
                   "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
                   "for p in m.walk():\n"
                   "    if p.get_filename():\n"
                   "        open(sys.argv[2], 'wb').write(p.get_payload(decode=True))\n",
                   eml.string(), pdf});
  return testing::output({"pdftotext", "-layout", pdf, "-"});
}

int countOf(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class MailQueueTest : public testing::SendQueueTest {
 protected:
  void startServer(std::vector<std::string> options = {}) {
    const std::string name = "smtp" + std::to_string(++servers_);
    server_.reset(new PeerProcess(startSmtpServer(dir_, name, std::move(options))));
    ASSERT_GT(server_->port(), 0) << server_->log();
  }
  // [MAIL] settings for the server, then `more`.
  void mailIni(const std::string& more = "") {
    setIni("[MAIL]\r\nHOST=127.0.0.1:" + std::to_string(server_->port()) +
           "\r\nFROM=buero@example.com\r\nCOPY=archiv@example.com\r\n" + more);
    job("003");
  }
  std::vector<std::filesystem::path> mails() const { return receivedMails(*server_); }
  std::vector<std::string> commands() const { return tests::support::commands(*server_); }

  TestFolder dir_;
  std::unique_ptr<PeerProcess> server_;
  int servers_ = 0;
};

TEST_F(MailQueueTest, RunSendsElevenMailsWithTheirRenderedDocumentsAndLeavesTheTwelfth) {
  startServer();
  mailIni();
  testing::writeFile(data("pic/mail.txt"),
                     "Guten Tag,\r\nanbei BTR.\r\nMit freundlichen Gr\xfc\xdf"
                     "en");
  for (int i = 1; i <= 12; ++i) {
    queue("F" + std::to_string(1000 + i), "@@ NMR kunde" + std::to_string(i) + "@example.com\r\n@@ BTR Rechnung " +
                                              std::to_string(i) + " f\x81r Sie\r\nRechnungstext " + std::to_string(i) +
                                              "\r\n");
  }
  SENDEML();

  const auto received = mails();
  ASSERT_EQ(received.size(), 11u);
  const auto mail = parseMail(received[0]);
  EXPECT_EQ(first(mail, "defects"), "0");
  EXPECT_EQ(first(mail, "header:From"), "buero@example.com");
  EXPECT_EQ(first(mail, "header:To"), "kunde1@example.com");
  EXPECT_EQ(first(mail, "header:Subject"), "Rechnung 1 für Sie");
  EXPECT_EQ(first(mail, "header:Bcc"), "<missing>");
  EXPECT_EQ(first(mail, "content-type"), "multipart/mixed");
  EXPECT_EQ(first(mail, "text"), "Guten Tag,\\r\\nanbei Rechnung 1 für Sie.\\r\\nMit freundlichen Grüßen\\r\\n");
  const auto parts = tests::support::all(mail, "part");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[1].substr(0, parts[1].find('|', parts[1].find('|') + 1)), "application/octet-stream|00000001.PDF");
  EXPECT_NE(attachedPdfText(received[0]).find("Rechnungstext 1"), std::string::npos);
  const Envelope envelope = envelopeOf(received[0]);
  EXPECT_EQ(envelope.from, "buero@example.com");
  EXPECT_THAT(envelope.to, ElementsAre("kunde1@example.com", "archiv@example.com"));

  EXPECT_THAT(types(2026), ElementsAre(8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 2));
  const auto lines = results();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Mail Rechnung 1 f\x81r Sie an kunde1@example.com versendet");
  EXPECT_EQ(testing::readFile(data("tmp/F1001.$$$")), "1\r\n0\r\n0\r\nRechnung 1 f\x81r Sie,versendet\r\n");
  EXPECT_TRUE(has("tmp/F1011.$$$"));
  EXPECT_FALSE(has("tmp/F1012.$$$"));
  EXPECT_FALSE(has("dat/00000001.PDF")) << "rendered documents are deleted";
  EXPECT_TRUE(traced("SendEml start"));
  EXPECT_TRUE(traced("SendEml stop"));
  // One session for the whole run.
  EXPECT_EQ(countOf(commands(), "EHLO") + countOf(commands(), "HELO"), 1);

  // The next run sends the one that waited.
  SENDEML();
  EXPECT_EQ(mails().size(), 12u);
  EXPECT_THAT(types(2026), ::testing::Each(8));
}

// What a mail run syncs: the journal entry's new state and the receipt, the only records of the
// outcome; the rendered attachment, deleted once sent, is never synced.
TEST_F(MailQueueTest, TheJournalAndTheReceiptAreSyncedTheRenderingIsNot) {
  startServer();
  mailIni();
  testing::writeFile(data("pic/mail.txt"), "Guten Tag,\r\nanbei BTR.\r\n");
  queue("F1001", "@@ NMR kunde@example.com\r\n@@ BTR Rechnung 1\r\nRechnungstext\r\n");
  using platform::file::Call;
  using platform::file::FaultInjection;
  // Injections that never fire, to count the syncs of each file.
  const auto counter = [](const char* part) {
    return std::make_unique<FaultInjection>(
        FaultInjection::Fault{Call::kFsync, FaultInjection::kEvery, EIO, 1, FaultInjection::Action::kFail, part});
  };
  const auto journal = counter("buch2026");
  const auto receipt = counter("F1001.$$$");
  const auto rendering = counter("00000001.PDF");
  SENDEML();

  ASSERT_EQ(mails().size(), 1u);
  EXPECT_THAT(types(2026), ElementsAre(8));
  EXPECT_GE(journal->seen(), 1);
  EXPECT_EQ(receipt->seen(), 1);
  EXPECT_EQ(rendering->seen(), 0);
  EXPECT_EQ(testing::readFile(data("tmp/F1001.$$$")), "1\r\n0\r\n0\r\nRechnung 1,versendet\r\n");
}

TEST_F(MailQueueTest, SenderBlindCopyAndBodyRules) {
  startServer();
  mailIni("FROM3=formular3@example.com\r\n[MELDUNG]\r\nFROM=zaehler@example.com\r\nCOPY=zaehlerkopie@example.com\r\n");
  testing::writeFile(data("pic/mail.txt"), "Allgemein: BTR");
  testing::writeFile(data("pic/mail4.txt"), "Ohne Betreff");
  // The office application's users: number 5 has an address, 7 has none.
  const std::string users = data("US1000.DBF");
  ASSERT_EQ(testing::output({"/usr/bin/python3", "-c",
                             "import dbf,sys\n"
                             "t = dbf.Table(sys.argv[1], 'US04 N(3,0); US13 C(40)', dbf_type='db3')\n"
                             "t.open(dbf.READ_WRITE)\n"
                             "t.append((7, 'intern'))\n"
                             "t.append((5, 'verkauf@example.com'))\n"
                             "t.close()\n",
                             users}),
            "");

  struct Case {
    const char* commands;  // command lines of the job file
    const char* from;
    std::vector<std::string> to;
    const char* text;
  };
  const Case cases[] = {
      {"@@ BNZ 005\r\n", "verkauf@example.com", {"a@example.com", "archiv@example.com"}, "Allgemein: S"},
      {"@@ BNZ 007\r\n", "buero@example.com", {"a@example.com", "archiv@example.com"}, "Allgemein: S"},
      {"@@ BNZ 005\r\n@@ FRM 3\r\n", "formular3@example.com", {"a@example.com", "archiv@example.com"}, "Allgemein: S"},
      {"@@ FRM 7\r\n", "buero@example.com", {"a@example.com", "archiv@example.com"}, "Allgemein: S"},
      {"@@ FRM 4\r\n", "buero@example.com", {"a@example.com", "archiv@example.com"}, "Ohne Betreff"},
  };
  int n = 0;
  for (const Case& c : cases)
    queue("F" + std::to_string(++n), std::string(c.commands) + "@@ NMR a@example.com\r\n@@ BTR S\r\nText\r\n");
  // A meter-reading notice goes from its own sender with its own blind copy only.
  queue("F6", "@@ BNZ 005\r\n@@ NMR a@example.com\r\n@@ BTR Ihre Z\x84hlerstandsmeldung\r\nText\r\n");
  // A service information carries its own message tail in the memo, without attachment.
  queue("F7",
        "@@ NMR a@example.com\r\n@@ BTR Serviceinformation Mai\r\nContent-Type: text/plain\r\n\r\nNeu im Mai\r\n");
  SENDEML();

  const auto received = mails();
  ASSERT_EQ(received.size(), 7u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].commands);
    const Envelope e = envelopeOf(received[i]);
    EXPECT_EQ(e.from, cases[i].from);
    EXPECT_EQ(e.to, cases[i].to);
    EXPECT_EQ(first(parseMail(received[i]), "text"), std::string(cases[i].text) + "\\r\\n");
  }
  const Envelope meter = envelopeOf(received[5]);
  EXPECT_EQ(meter.from, "zaehler@example.com");
  EXPECT_THAT(meter.to, ElementsAre("a@example.com", "zaehlerkopie@example.com"));
  const auto service = parseMail(received[6]);
  EXPECT_EQ(first(service, "header:From"), "buero@example.com");
  EXPECT_EQ(first(service, "text").rfind("Neu im Mai\\r\\n", 0), 0u) << first(service, "text");
  EXPECT_EQ(tests::support::all(service, "part").size(), 1u);
  EXPECT_THAT(envelopeOf(received[6]).to, ElementsAre("a@example.com", "archiv@example.com"));
}

TEST_F(MailQueueTest, StoredBodiesGoOutAsTheyAreAndStayWhenTheMailFails) {
  startServer({"--refuse", "weg@example.com"});
  mailIni();
  const long sent =
      queue("M0001", "@@ NMR a@example.com\r\n@@ BTR Gespeichert\r\nContent-Type: text/plain\r\n\r\nKoerper\r\n");
  const long refused =
      queue("M0002", "@@ NMR weg@example.com\r\n@@ BTR Abgelehnt\r\nContent-Type: text/plain\r\n\r\nX\r\n");
  const long missing = queue("M0003", "@@ NMR a@example.com\r\n@@ BTR Ohne\r\nContent-Type: text/plain\r\n\r\nY\r\n");
  std::filesystem::remove(data("dat/00000003.eml"));
  ASSERT_EQ(sent, 1);
  ASSERT_EQ(refused, 2);
  ASSERT_EQ(missing, 3);
  SENDEML();

  ASSERT_EQ(mails().size(), 1u);
  EXPECT_EQ(first(parseMail(mails()[0]), "text").rfind("Koerper\\r\\n", 0), 0u);
  EXPECT_THAT(types(2026), ElementsAre(8, 9, 9));
  EXPECT_FALSE(has("dat/00000001.eml"));
  EXPECT_TRUE(has("dat/00000002.eml")) << "the body of a failed mail is kept";
  EXPECT_TRUE(traced("ERROR EML " + data("dat/00000003.EML")));
  EXPECT_THAT(results(), ElementsAre("Mail Gespeichert an a@example.com versendet",
                                     "Mail Abgelehnt an weg@example.com nicht versendet (Empfaenger abgelehnt: 550 "
                                     "5.1.1 recipient refused)",
                                     "Mail Ohne an a@example.com nicht versendet (Nachrichtentext fehlt)"));
  // Stored bodies get no receipt.
  EXPECT_THAT(platform::path::listFiles(data("tmp"), "*.$$$"), IsEmpty());
}

// The result line of a mail that did not go says why, after the line itself: a missing server
// setting, the server's refusal of the login or of a recipient.
TEST_F(MailQueueTest, UnsentMailSaysWhyInItsResultLine) {
  struct Case {
    const char* name;
    std::vector<std::string> server;  // options of the SMTP peer; none: no [MAIL] HOST at all
    const char* more;                 // further [MAIL] settings
    const char* address;
    const char* reason;  // the beginning of the reason
  };
  const Case cases[] = {
      {"no server set", {}, "", "a@example.com", "[MAIL] HOST fehlt)"},
      {"login refused",
       {"--user", "probe", "--password", "richtig"},
       "USER=probe\r\nCODE=falsch\r\n",
       "a@example.com",
       "Anmeldung abgelehnt: 535 "},
      {"recipient refused", {"--refuse", "weg@example.com"}, "", "weg@example.com", "Empfaenger abgelehnt: 550 "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearLogs();
    if (c.server.empty()) {
      setIni("[MAIL]\r\nFROM=buero@example.com\r\n");
      job("003");
    } else {
      startServer(c.server);
      mailIni(c.more);
    }
    const std::string subject = "Grund " + std::to_string(++n);
    queue("M000" + std::to_string(n),
          "@@ NMR " + std::string(c.address) + "\r\n@@ BTR " + subject + "\r\nContent-Type: text/plain\r\n\r\nX\r\n");
    SENDEML();
    const std::string line = "Mail " + subject + " an " + c.address + " nicht versendet (";
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].rfind(line + c.reason, 0), 0u) << results()[0];
    EXPECT_EQ(results()[0].back(), ')') << results()[0];
  }
}

// A mail server that is not there, never greets, or greets or answers without end (valid lines, each
// byte well within the receive time-out) holds the run no longer than the session's deadline, and one
// whose reply is too long is given up at once: every mail of the run ends as not sent and says why,
// whether the SMTP server or the POP3 login before it misbehaves.
TEST_F(MailQueueTest, HostileMailServersEndAtTheDeadlineAndTheMailsSayWhy) {
  constexpr int kDeadline = 300;
  struct Case {
    const char* what;
    bool pop3;         // the POP3 login's server misbehaves; the SMTP server wants that login
    std::string mode;  // of the bad peer; "": nothing listens
    const char* why;   // after "<protocol>-Server <host> nicht erreichbar"
  };
  const Case cases[] = {
      {"nothing listens", false, "", ""},
      {"never greets", false, "silent", ": keine Antwort"},
      {"greets without end", false, "smtp-trickle-continuation", ": keine Antwort"},
      {"answers the sender without end", false, "smtp-trickle-after-hello", ": keine Antwort"},
      {"greets with a line of 100,000 characters", false, "smtp-long-greeting", ": Antwort zu lang"},
      {"greets with 301 lines", false, "smtp-301-lines", ": Antwort zu lang"},
      {"POP3: nothing listens", true, "", ""},
      {"POP3: never greets", true, "silent", ": keine Antwort"},
      {"POP3: greets without end", true, "pop3-trickle-greeting", ": keine Antwort"},
      {"POP3: greets with a line of 100,000 characters", true, "pop3-long-greeting", ": Antwort zu lang"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearLogs();
    std::unique_ptr<PeerProcess> bad;
    if (!c.mode.empty()) {
      bad.reset(new PeerProcess(
          tests::support::startPythonPeer("http_bad_peer.py", dir_ / ("bad" + std::to_string(n)), {"--mode", c.mode})));
      ASSERT_GT(bad->port(), 0) << bad->log();
    }
    const std::string host = bad ? "127.0.0.1:" + std::to_string(bad->port()) : "127.0.0.1:1";
    if (c.pop3) {
      startServer({"--user", "probe", "--password", "richtig"});
      mailIni("USER=probe\r\nCODE=falsch\r\nPOP3=" + host + "\r\n");
    } else {
      setIni("[MAIL]\r\nHOST=" + host + "\r\nFROM=buero@example.com\r\n");
      job("003");
    }
    std::vector<std::string> expected;
    const std::string why = std::string(c.pop3 ? "POP3" : "SMTP") + "-Server " + host + " nicht erreichbar" + c.why;
    for (int i = 0; i < 2; ++i) {
      const std::string subject = "Frist " + std::to_string(++n);
      queue("M" + std::to_string(n),
            "@@ NMR a@example.com\r\n@@ BTR " + subject + "\r\nContent-Type: text/plain\r\n\r\nX\r\n");
      expected.push_back("Mail " + subject + " an a@example.com nicht versendet (" + why + ")");
    }
    SENDEML(kDeadline);
    EXPECT_EQ(results(), expected);
    const auto states = types(2026);
    ASSERT_GE(states.size(), 2u);
    EXPECT_THAT(std::vector<int>(states.end() - 2, states.end()), ElementsAre(9, 9));
  }
}

// A server that takes longer than a read's time-out to read a large stored body gets the whole of the
// mail's deadline for it and the mail goes; one that falls silent after the data ends at that deadline.
TEST_F(MailQueueTest, AStoredBodyToASlowServerGoesAndASilentOneSaysWhy) {
  std::string body;
  while (body.size() < 256 * 1024) body += std::string(70, 'x') + "\r\n";
  struct Case {
    const char* mode;
    const char* body;
    bool sent;
  };
  const Case cases[] = {
      {"smtp-slow-data", body.c_str(), true},
      {"smtp-silent-after-data", "Kurz\r\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    clearLogs();
    PeerProcess peer(
        tests::support::startPythonPeer("http_bad_peer.py", dir_ / ("slow" + std::to_string(n)), {"--mode", c.mode}));
    ASSERT_GT(peer.port(), 0) << peer.log();
    const std::string host = "127.0.0.1:" + std::to_string(peer.port());
    setIni("[MAIL]\r\nHOST=" + host + "\r\nFROM=buero@example.com\r\n");
    job("003");
    const std::string subject = "Langsam " + std::to_string(++n);
    queue("M" + std::to_string(n),
          "@@ NMR a@example.com\r\n@@ BTR " + subject + "\r\nContent-Type: text/plain\r\n\r\n" + c.body);
    SENDEML(1000, 200);
    const std::string outcome =
        c.sent ? " versendet" : " nicht versendet (SMTP-Server " + host + " nicht erreichbar: keine Antwort)";
    EXPECT_THAT(results(), ElementsAre("Mail " + subject + " an a@example.com" + outcome));
  }
  EXPECT_THAT(types(2026), ElementsAre(8, 9));
}

TEST_F(MailQueueTest, ReceiptsByQuittungType) {
  struct Case {
    const char* type;
    bool fileSent, fileFailed;  // return files
    bool mailSent, mailFailed;  // receipt mails
  };
  const Case cases[] = {
      {"0", true, true, false, false},
      {"1", false, true, false, false},
      {"2", false, false, true, true},
      {"3", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[QUITTUNG] TYPE ") + c.type);
    for (const auto& f : std::filesystem::directory_iterator(data("tmp"))) std::filesystem::remove(f.path());
    std::filesystem::remove(data("dat/buch2026.dbf"));
    std::filesystem::remove(data("dat/buch2026.cdx"));
    std::filesystem::remove(data("dat/buch2026.fpt"));
    startServer({"--refuse", "weg@example.com"});
    mailIni(std::string("[QUITTUNG]\r\nMAIL=quittung@example.com\r\nTYPE=") + c.type + "\r\n");
    queue("F123", "@@ NMR a@example.com\r\n@@ BTR Gut\r\nText\r\n");
    queue("F1234567890", "@@ NMR weg@example.com\r\n@@ BTR Schlecht\r\nText\r\n");
    SENDEML();

    EXPECT_EQ(has("tmp/F123.$$$"), c.fileSent);
    EXPECT_EQ(has("tmp/F1234567.$$$"), c.fileFailed);
    if (c.fileFailed) {
      EXPECT_EQ(testing::readFile(data("tmp/F1234567.$$$")), "1\r\n1\r\n0\r\nSchlecht,nicht versendet\r\n");
    }
    std::vector<std::string> receipts;
    for (const auto& eml : mails()) {
      const auto m = parseMail(eml);
      if (first(m, "header:From") != "quittung@example.com") continue;
      EXPECT_EQ(first(m, "header:To"), "quittung@example.com");
      receipts.push_back(first(m, "header:Subject"));
      EXPECT_EQ(first(m, "text").substr(0, 18), "04.05.26 10:00:00 ");
      EXPECT_EQ(first(m, "text").substr(18), first(m, "header:Subject") + "\\r\\n");
    }
    std::vector<std::string> expected;
    if (c.mailSent) expected.push_back("MAIL Gut an a@example.com versendet");
    if (c.mailFailed) expected.push_back("MAIL Schlecht an weg@example.com nicht versendet");
    EXPECT_EQ(receipts, expected);
    // The receipts travel in the job's own session.
    EXPECT_EQ(countOf(commands(), "EHLO") + countOf(commands(), "HELO"), 1);
  }
}

TEST_F(MailQueueTest, ReceiptAddressDefaultsToTheSenderAndAFailedReceiptIsLogged) {
  startServer({"--refuse", "buero@example.com"});
  mailIni("[QUITTUNG]\r\nTYPE=2\r\n");
  queue("F1", "@@ NMR a@example.com\r\n@@ BTR Angebot\r\nText\r\n");
  SENDEML();
  // The receipt would go from and to [MAIL] FROM, which this server refuses.
  EXPECT_THAT(results(), ElementsAre("Mail Angebot an a@example.com versendet",
                                     "MAIL Angebot an a@example.com versendet ohne Quittung"));
  EXPECT_EQ(mails().size(), 1u);
  EXPECT_THAT(platform::path::listFiles(data("tmp"), "*.$$$"), IsEmpty()) << "no return file replaces it";
}

}  // namespace
}  // namespace tool::sendqueue
