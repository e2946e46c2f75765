// The real service on an injected clock with the recording stand-in tool: job files in its scan
// folder become journal entries (read back by python3-dbf and Perl's XBase), return files and tool
// starts; a job file that cannot be deleted keeps its .err marker until it can.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/ini/ini.h"
#include "service/scan_service_support.h"
#include "tests/support/environment.h"

namespace service {
namespace {

using testing::contains;
using testing::countOf;
using testing::Installation;
using testing::journalRecords;
using testing::journalTypeTag;
using testing::readFile;
using testing::ScanInstallation;
using testing::traceTexts;
using testing::waitUntil;

TEST(ScanService, JobFilesBecomeJournalEntriesReturnFilesAndToolRuns) {
  ScanInstallation inst("2026-05-04 10:00:00 1");
  inst.job("F100001", "@@ NMR 0221 555\r\n@@ BTR Rechnung 1\r\nZeile\r\n");
  inst.job("M100002", "@@ NMR kunde@example.org\r\n@@ BTR Mahnung\r\nLieber Kunde\r\n");
  inst.job("R100003", "@@ NMR buero@example.org\r\n@@ BTR Angebot\r\nText\r\n");
  inst.job("S100004", "@@ NMR 0221 777\r\n@@ BTR Spaet\r\nText\r\n");
  inst.job("F100005", "@@ BTR Ohne Ziel\r\nText\r\n");
  Installation::write(inst.data + "/tmp/007X.JOB", "01\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  EXPECT_TRUE(waitUntil([&] { return contains(inst.traceLog(), "000 Scan "); }));

  ASSERT_TRUE(waitUntil([&] { return inst.journalSize(2026) == 4 && !inst.has("tmp/S100004"); })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] { return inst.startedCodes().size() == 3; })) << inst.traceLog();
  EXPECT_EQ(inst.startedCodes(), (std::vector<std::string>{"002", "003", "011"}));
  // Job 011 takes the request away after it started (the stand-in notes its start first).
  EXPECT_TRUE(waitUntil([&] { return !inst.has("tmp/007X.JOB"); }));
  ASSERT_TRUE(waitUntil([&] { return inst.has("tmp/F100005.$$$") && !inst.has("tmp/F100005"); }));
  ScanInstallation::stop(child);

  const auto records = journalRecords(inst.data + "/dat/buch2026.dbf");
  ASSERT_EQ(records.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1||0221 555|F100001|Rechnung 1|FAX|0|1|20260504|", "|000|Zeile\\r\\n"},
      {"2||kunde@example.org|M100002|Mahnung|MAIL|0|4|20260504|", "|000|"},
      {"3||buero@example.org|R100003|Angebot|MAIL|0|2|20260504|", "|000|Text\\r\\n"},
      {"4||0221 777|S100004|Spaet|FAX|0|3|20260504|", "|000|Text\\r\\n"}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(records[i + 1].rfind(expected[i].first, 0), 0u) << records[i + 1];
    EXPECT_TRUE(records[i + 1].ends_with(expected[i].second)) << records[i + 1];
  }
  EXPECT_EQ(readFile(inst.data + "/dat/00000002.eml"), "Lieber Kunde\r\n");
  EXPECT_EQ(journalTypeTag(inst.data + "/dat/buch2026.cdx"),
            (std::vector<std::string>{"1\t1", "2\t3", "3\t4", "4\t2"}));
  EXPECT_EQ(readFile(inst.data + "/tmp/F100005.$$$"), "1\r\n1\r\n0\r\nOhne Ziel,nicht versendet\r\n");
  const std::string trace = inst.traceLog();
  for (const char* line : {"000 Fax F100001 neu", "000 Mail M100002 neu", "000 Fax start", "000 Mail ende",
                           "000 Job start", "000 SCAN ENDE"}) {
    EXPECT_TRUE(contains(trace, line)) << line;
  }
}

// Another owner's file in a folder where this service may only create: it can be neither renamed
// (claimed) nor removed (EPERM). Entering it anyway would send it again after every start: it is not
// entered at all, and the administrator is told once per start. Once it can be claimed it goes in once.
TEST(ScanService, JobFileThatCannotBeClaimedIsNeverEnteredAndToldOncePerStart) {
  ScanInstallation inst("2026-05-04 10:00:00 1");
  inst.job("F200001", "@@ NMR 0221 2\r\nText\r\n");
  const auto untaken = [&] {
    return countOf(testing::logTexts(inst.data + "/korvan.log", false),
                   "ERROR FILE F200001 RECHTE " + inst.data + "/tmp");
  };
  {
    tests::support::ScopedVariable unclaimable("KORVAN_FILE_FAULT",
                                               "rename:1:1:sticky@F200001;unlink:1:1:sticky@F200001");
    for (int start = 1; start <= 2; ++start) {
      auto child = inst.start();
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(waitUntil([&] { return untaken() == start; })) << inst.resultLog();
      std::this_thread::sleep_for(std::chrono::seconds(3));  // a few passes more: still one line
      ScanInstallation::stop(child);
      EXPECT_EQ(untaken(), start);
      EXPECT_EQ(inst.journalSize(2026), 0u);
      EXPECT_TRUE(inst.has("tmp/F200001"));
      EXPECT_FALSE(inst.has("tmp/F200001.err"));
    }
  }
  EXPECT_EQ(countOf(traceTexts(inst.traceLog()), "ERROR FILE F200001 RECHTE " + inst.data + "/tmp"), 2);
  EXPECT_TRUE(contains(inst.stderrText(), "job file F200001 not taken")) << inst.stderrText();

  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(waitUntil([&] { return !inst.has("tmp/F200001"); })) << inst.traceLog();
  ScanInstallation::stop(child);
  EXPECT_EQ(inst.journalSize(2026), 1u);
  EXPECT_EQ(countOf(traceTexts(inst.traceLog()), "Fax F200001 neu"), 3);  // tried once in each start
}

TEST(ScanService, BadJobFilesNeverStopTheService) {
  ScanInstallation inst("2026-05-04 10:00:00 1");
  inst.job("B1", std::string("@@ NMR 0221 1\r\n\0\x01\xff\r\n", 20));
  inst.job("B2", "@@ NMR 0221 2\r\n" + std::string(10 * 1024 * 1024, 'x'));
  inst.job("B3", "@@ NMR 0221 3\r\n" + std::string(10000, 'L') + "\r\n");
  inst.job("B4", "@@ NMR\r\n@@ BTR\r\n@@ WDH\r\n@@ MSG\r\n@@ FRM\r\n@@ IDN\r\n");
  inst.job("B5", "@@ NMR a@b.de\r\n@@ FRM 99\r\n@@ WDH x\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted());
  ASSERT_TRUE(waitUntil([&] {
    return !inst.has("tmp/B1") && !inst.has("tmp/B2") && !inst.has("tmp/B3") && !inst.has("tmp/B4") &&
           !inst.has("tmp/B5");
  })) << inst.traceLog();
  EXPECT_EQ(inst.journalSize(2026), 4u);
  // Still at work afterwards: a new file is taken in.
  inst.job("F300001", "@@ NMR 0221 9\r\nnoch da\r\n");
  ASSERT_TRUE(waitUntil([&] { return inst.journalSize(2026) == 5; }));
  ScanInstallation::stop(child);
  EXPECT_FALSE(contains(inst.traceLog(), "Runtime error"));
}

// The service is killed between a fax job's entry and the removal of its claimed file; the next start
// finishes the file and enters nothing twice, also for a name longer than the journal's FILE field.
TEST(ScanService, StartAfterAKillFinishesAClaimedJobFileOnce) {
  for (const std::string name : {"F12345678901", "F1234567890123456"}) {
    SCOPED_TRACE(name);
    ScanInstallation inst("2026-05-04 10:00:00 1");
    inst.job(name, "@@ NMR 0221 555\r\n@@ BTR Rechnung\r\nZeile\r\n");
    auto claimed = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(inst.data + "/tmp")) {
        if (entry.path().filename().string().starts_with(name)) {
          names.push_back(entry.path().filename().string());
        }
      }
      return names;
    };
    {
      tests::support::ScopedVariable kill("KORVAN_FILE_FAULT", "unlink:1:kill@" + name);
      auto child = inst.start();
      ASSERT_TRUE(child.started());
      EXPECT_NE(Installation::waitEnd(child), 0);
    }
    ASSERT_EQ(inst.journalSize(2026), 1u) << inst.traceLog();
    ASSERT_EQ(claimed(), std::vector<std::string>{name + ".2026-0.wrk"});

    auto child = inst.start();
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
    ASSERT_TRUE(waitUntil([&] { return claimed().empty(); })) << inst.traceLog();
    ScanInstallation::stop(child);
    EXPECT_EQ(inst.journalSize(2026), 1u);
    EXPECT_TRUE(contains(inst.traceLog(), "000 JOB " + name + " im Journal 1")) << inst.traceLog();
    const auto records = journalRecords(inst.data + "/dat/buch2026.dbf");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].rfind("1||0221 555|" + name.substr(0, 12) + "|Rechnung|FAX|0|1|20260504|", 0), 0u)
        << records[1];
  }
}

// A job file whose name holds CR LF cannot forge a line of the trace log: the name is written visibly.
TEST(ScanService, JobFileNameWithLineBreakStaysInItsLogLine) {
  ScanInstallation inst("2026-05-04 10:00:00 1");
  const std::string name = "F4\r\n04-05-26 10:00:00 000 Fax F5 neu";
  inst.job(name, "@@ NMR 0221 4\r\nText\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  ASSERT_TRUE(waitUntil([&] { return inst.journalSize(2026) == 1 && !inst.has("tmp/" + name); })) << inst.traceLog();
  ScanInstallation::stop(child);
  const std::string trace = inst.traceLog();
  EXPECT_TRUE(contains(trace, " 000 Fax F4\\r\\n04-05-26 10:00:00 000 Fax F5 neu neu\r\n")) << trace;
  // Every line of the log is an entry of its own: it begins with the date, time and job column.
  for (const std::string& line : testing::splitLines(trace)) {
    EXPECT_TRUE(line.size() > 22 && line[2] == '.' && line[5] == '.' && line[11] == ':' && line[17] == ' ' &&
                line[21] == ' ')
        << line;
  }
}

}  // namespace
}  // namespace service
