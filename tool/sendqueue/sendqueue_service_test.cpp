// The whole road with the real programs: the service takes job files into the journal and starts the
// real tool, which renders, converts, hands faxes to an outside fax program (played by the test) and
// mails over aiosmtpd, on an injected clock across the change of year.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "service/test_support.h"
#include "tests/support/mail_reader.h"
#include "tests/support/peer.h"
#include "tests/support/test_folder.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using service::testing::waitUntil;
using tests::support::PeerProcess;
using tests::support::TestFolder;

std::vector<int> typesOf(const std::string& dbf) {
  std::vector<int> out;
  if (!std::filesystem::exists(dbf)) return out;
  for (const testing::Entry& e : testing::readJournal(dbf)) out.push_back(e.type);
  return out;
}

// How often the tool ran a job code, by its closing trace line.
int runsOf(const std::string& traceLog, const std::string& code) {
  const std::string text = service::testing::readFile(traceLog);
  const std::string line = " " + code + " Auftrag " + code + " ohne Fehler";
  int n = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

int statusLines(const std::string& traceLog) {
  const std::string text = service::testing::readFile(traceLog);
  int n = 0;
  for (std::size_t at = text.find(" 000 Scan "); at != std::string::npos; at = text.find(" 000 Scan ", at + 1)) ++n;
  return n;
}

TEST(SendQueueService, QueuedAtTheEndOfTheYearDeliveredAfterMidnightAndNothingLeftToStart) {
  KORVAN_NEED_PEER(testing::missingTools({"gs", "pdftotext"}));
  TestFolder smtpDir;
  PeerProcess smtp = tests::support::startSmtpServer(smtpDir, "smtp");
  ASSERT_GT(smtp.port(), 0) << smtp.log();

  service::testing::Installation inst;
  inst.copyProgramToData();
  const std::string data = inst.data;
  for (const char* folder : {"tmp", "dat", "FAX", "sys", "dat1/INDEX"})
    std::filesystem::create_directories(data + "/" + folder);
  std::filesystem::copy_file(tool::testing::binaryDir() + "/tool/telmic", data + "/sys/telmic");
  ::chmod((data + "/sys/telmic").c_str(), 0755);
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\nDAT1=" + data +
                    "/dat1\r\nNAME=Buerobedarf Muster\r\n[FAX]\r\nIDNR=1\r\nTYPE=2\r\n"
                    "[MAIL]\r\nHOST=127.0.0.1:" +
                    std::to_string(smtp.port()) + "\r\nFROM=buero@example.com\r\n[QUITTUNG]\r\nTYPE=0\r\n");
  inst.setClock("2026-12-31 23:58:30 1");
  const std::string last = data + "/dat/buch2026.dbf";
  const std::string current = data + "/dat/buch2027.dbf";
  const std::string trace = data + "/korvan.deb";

  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  inst.write(data + "/tmp/F100001", "@@ NMR 0221 1\r\n@@ BTR Silvester\r\nSehr geehrte Damen und Herren\r\n");
  inst.write(data + "/tmp/F100002", "@@ NMR kunde@example.com\r\n@@ BTR Neujahrsgruss\r\nAlles Gute\r\n");
  ASSERT_TRUE(waitUntil([&] { return typesOf(last) == std::vector<int>{1, 2}; })) << inst.traceLog();
  EXPECT_EQ(runsOf(trace, "002") + runsOf(trace, "003"), 0) << "nothing is sent after 23:45";

  // A quarter past midnight both go out from last year's journal.
  inst.write(inst.folder.path() + "/clock", "2027-01-01 00:15:30 10\n");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(data + "/FAX/00000001.FAX"); })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] { return tests::support::receivedMails(smtp).size() == 1; })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] { return typesOf(last) == std::vector<int>{5, 8}; })) << inst.traceLog();
  EXPECT_TRUE(std::filesystem::exists(current)) << "the new year's journal is there from midnight";
  EXPECT_EQ(service::testing::readFile(data + "/tmp/F100002.$$$"), "1\r\n0\r\n0\r\nNeujahrsgruss,versendet\r\n");

  // The outside fax program takes the fax and answers; job "019" collects the receipt.
  EXPECT_EQ(service::testing::readFile(data + "/FAX/00000001.TIF").substr(0, 4), std::string("II*\0", 4));
  std::filesystem::remove(data + "/FAX/00000001.TIF");
  std::filesystem::remove(data + "/FAX/00000001.FAX");
  inst.write(data + "/FAX/00000001.$$$", "1\r\n0\r\n0\r\nSilvester,versendet\r\n");
  ASSERT_TRUE(waitUntil([&] { return typesOf(last) == std::vector<int>{8, 8}; })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(data + "/tmp/F100001.$$$"); })) << inst.traceLog();
  EXPECT_TRUE(service::testing::contains(inst.resultLog(), "Fax Silvester an 0221 1 versendet"));
  EXPECT_TRUE(service::testing::contains(inst.resultLog(), "Mail Neujahrsgruss an kunde@example.com versendet"));

  // Nothing is left: over the next minutes no job is started for last year's journal.
  const int status = statusLines(trace);
  ASSERT_TRUE(waitUntil([&] { return statusLines(trace) >= status + 1; })) << inst.traceLog();
  const int runs = runsOf(trace, "002") + runsOf(trace, "003") + runsOf(trace, "019");
  ASSERT_TRUE(waitUntil([&] { return statusLines(trace) >= status + 4; })) << inst.traceLog();
  EXPECT_EQ(runsOf(trace, "002") + runsOf(trace, "003") + runsOf(trace, "019"), runs) << inst.traceLog();

  // An outside fax order is taken at once, into the new year's journal.
  inst.write(data + "/tmp/AUFTRAG.PS",
             "%!PS\n/Courier findfont 12 scalefont setfont\n72 720 moveto (Bestellung) show\nshowpage\n");
  inst.write(data + "/tmp/AUFTRAG.EXT", "0221 77\r\nBestellung\r\nLieferant GmbH\r\n");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(data + "/FAX/00000001.FAX"); })) << inst.traceLog();
  EXPECT_EQ(typesOf(current), std::vector<int>{5});
  EXPECT_FALSE(std::filesystem::exists(data + "/tmp/AUFTRAG.EXT"));
  service::testing::Installation::write(inst.folder.path() + "/clock", "2027-01-01 00:40:00 1\n");
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(service::testing::Installation::waitEnd(child), 0);
}

}  // namespace
}  // namespace tool::sendqueue
