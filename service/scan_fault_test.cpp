// Job files whose results cannot be stored, made to fail through the file module's fault seam: the
// job file stays for a later pass, the failure is logged once, nothing half written is left, and the
// job goes through once the disk takes it again.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file/fault.h"
#include "service/scan.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using platform::file::Call;
using platform::file::FaultInjection;
using testing::countOf;
using testing::journalRecords;
using testing::readerLines;
using testing::ServiceFixture;
using testing::splitLines;
using testing::traceTexts;

// Two passes with the settling time of a new job file between them, then one more.
void passes(ServiceFixture& f, Scanner& scanner) {
  scanner.pass();
  f.elapse(Scanner::kSettleTime);
  scanner.pass();
  scanner.pass();
}

int countIn(const std::string& log, const std::string& text) {
  int n = 0;
  for (const std::string& line : splitLines(log)) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ScanFaults, ReturnFileThatCannotBeWrittenKeepsTheJobFile) {
  const struct {
    Call call;
    int error;
  } faults[] = {{Call::kWrite, ENOSPC}, {Call::kFsync, EIO}, {Call::kRename, EIO}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(platform::file::callName(fault.call));
    ServiceFixture f("2026-03-10 10:00:00");
    f.jobFile("F200001", "@@ BTR Angebot 5\r\nText\r\n");
    Scanner scanner(*f.state);
    {
      FaultInjection full(
          {.call = fault.call, .error = fault.error, .times = FaultInjection::kEvery, .pathPart = "F200001.$$$"});
      passes(f, scanner);
      EXPECT_TRUE(full.fired());
    }
    EXPECT_EQ(filesIn(f.data + "/tmp"), std::vector<std::string>{"F200001"});
    EXPECT_EQ(countIn(f.resultLog(), "ERROR FILE F200001.$$$"), 1) << f.resultLog();

    scanner.pass();
    EXPECT_EQ(filesIn(f.data + "/tmp"), std::vector<std::string>{"F200001.$$$"});
    EXPECT_EQ(testing::readFile(f.data + "/tmp/F200001.$$$"), "1\r\n1\r\n0\r\nAngebot 5,nicht versendet\r\n");
  }
}

// Records and deleted records of a journal as python3-dbf counts them.
std::vector<std::string> recordCounts(const std::string& dbf) {
  return readerLines({"/usr/bin/python3", "-W", "ignore", "-c",
                      "import dbf, sys\n"
                      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
                      "print(len(t), sum(1 for r in t if dbf.is_deleted(r)))",
                      dbf});
}

TEST(ScanFaults, MailBodyThatCannotBeStoredWithdrawsItsEntryAndKeepsTheJobFile) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.jobFile("M100004", "@@ NMR kunde@example.org\r\n@@ BTR Mahnung\r\nLieber Kunde\r\n");
  f.hold("003");
  Scanner scanner(*f.state);
  {
    FaultInjection full({.call = Call::kWrite, .error = ENOSPC, .times = FaultInjection::kEvery, .pathPart = ".eml"});
    passes(f, scanner);
    EXPECT_TRUE(full.fired());
  }
  EXPECT_TRUE(f.exists("tmp/M100004"));
  EXPECT_EQ(filesIn(f.data + "/dat"), (std::vector<std::string>{"buch2026.cdx", "buch2026.dbf", "buch2026.fpt"}));
  // Each failed pass appended an entry and withdrew it: none is live, none would go out empty.
  const auto counts = recordCounts(f.journal(2026));
  ASSERT_EQ(counts.size(), 1u);
  const int records = std::stoi(counts[0]);
  EXPECT_GE(records, 1);
  EXPECT_EQ(counts[0], std::to_string(records) + " " + std::to_string(records));
  EXPECT_EQ(countIn(f.resultLog(), "ERROR BUCH M100004"), 1) << f.resultLog();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "ERROR FILE " + f.data + "/dat/00000001.eml"), 1) << f.traceLog();

  scanner.pass();
  EXPECT_FALSE(f.exists("tmp/M100004"));
  const auto live = journalRecords(f.journal(2026));
  ASSERT_EQ(live.size(), 2u) << ::testing::PrintToString(live);
  const std::string idnr = std::to_string(records + 1);
  EXPECT_EQ(live[1].substr(0, idnr.size() + 1), idnr + "|");
  char body[32];
  std::snprintf(body, sizeof body, "/dat/%08d.eml", records + 1);
  EXPECT_EQ(testing::readFile(f.data + body), "Lieber Kunde\r\n");
}

}  // namespace
}  // namespace service
