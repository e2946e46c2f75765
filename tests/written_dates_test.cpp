// Every date the programs write takes the programs' clock, so that a fake clock (KORVAN_FAKE_CLOCK)
// reaches the mail Date header, the protocol traces and the PDF dates as it reaches the logs. Each
// date is read back by an outside reader.
#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "net/email.h"
#include "output/pdf/qvpdf.h"
#include "output/pdf/text_helpers.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/mail_reader.h"
#include "tests/support/pdf_reader.h"
#include "tests/support/test_folder.h"

namespace {

using namespace tests::support;

// Set before the programs' clock is first read: it is chosen once per process. Frozen (speed 0) at a
// time that no real run of these tests sees.
const bool kClockSet = [] {
  setProcessClock("2031-07-04 23:59:58", 0);
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return true;
}();

TEST(WrittenDates, MailDateAndProtocolTraceFollowTheClock) {
  TestFolder dir;
  auto server = startSmtpServer(dir, "smtp");
  ASSERT_GT(server.port(), 0) << server.log();
  net::EMAIL mail;
  mail.cHost = "127.0.0.1:" + std::to_string(server.port());
  mail.nWait = 5000;
  mail.lDebug = true;
  mail.traceFolder = dir.path();
  ASSERT_TRUE(mail.Login());
  mail.SetFrom("office@dealer.test");
  mail.SetSubject("Datum");
  mail.SetData("Text");
  mail.AddTo("customer@example.test");
  ASSERT_TRUE(mail.Send());
  mail.Quit();

  const auto mails = receivedMails(server);
  ASSERT_EQ(mails.size(), 1u);
  const MailFields fields = parseMail(mails[0]);
  EXPECT_EQ(first(fields, "header:Date"), "Fri, 4 Jul 2031 23:59:58 +0200");
  EXPECT_EQ(first(fields, "date-valid"), "1");

  const auto trace = splitLines(readFile(dir / "sendmail.log"));
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace[0].substr(0, 19), "20310704-23:59:58  ") << trace[0];
}

TEST(WrittenDates, PdfCreationDateAndHeaderDateFollowTheClock) {
  TestFolder dir;
  const std::string pdf = dir.file("dated.pdf");
  {
    output::pdf::QVPDF doc(pdf);
    doc.CreateHeader(dir.file("dated.hdr"), "LETTER", "P", 6);
    doc.NewPage("LETTER", "P", 6);
    doc.Close();
  }
  ASSERT_TRUE(qpdfClean(pdf));
  const nlohmann::json json = qpdfJson(pdf);
  const std::string info = trailerOf(json)["/Info"].get<std::string>();
  const nlohmann::json infoObject = pdfObject(json, std::atoi(info.c_str()));
  EXPECT_EQ(infoObject["value"]["/CreationDate"], "u:D:20310704235958") << infoObject.dump();

  const std::string text = runCommand({"pdftotext", pdf, "-"}).output;
  const std::string stamp = "04.07.31 " + output::pdf::TIMEASAMPM("23:59:58");
  EXPECT_NE(text.find(stamp), std::string::npos) << stamp << " in:\n" << text;
}

}  // namespace
