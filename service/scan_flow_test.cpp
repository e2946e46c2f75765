// The scanner's passes on a test clock over a real data folder: job files become journal entries
// (read back by python3-dbf and Perl's XBase), return files and request-file starts of the stand-in
// tool.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "common/request_marker.h"
#include "platform/dbf/dbf.h"
#include "platform/ini/ini.h"
#include "service/journal.h"
#include "service/runner.h"
#include "service/scan.h"
#include "service/scan_test_support.h"
#include "service/startup.h"
#include "service/threads.h"
#include "tests/support/as_user.h"
#include "tests/support/pausing_writer.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using testing::countOf;
using testing::journalRecords;
using testing::journalTypeTag;
using testing::ServiceFixture;
using testing::traceTexts;

// Two passes with the settling time of a new job file between them.
void passSettled(ServiceFixture& f, Scanner& scanner) {
  scanner.pass();
  f.elapse(Scanner::kSettleTime);
  scanner.pass();
}

// Counts how often a folder's listing is read: reading a folder makes an access event on the folder
// itself (a sync of the folder or a file's open does not).
class FolderReadings {
 public:
  explicit FolderReadings(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE), 0) << folder;
  }
  ~FolderReadings() { ::close(fd_); }
  FolderReadings(const FolderReadings&) = delete;
  FolderReadings& operator=(const FolderReadings&) = delete;

  int count() {
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        count_ += (e->mask & IN_ACCESS) != 0 && (e->mask & IN_ISDIR) != 0 && e->len == 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

std::string iniValue(const ServiceFixture& f, const char* section, const char* key) {
  return platform::ini::readValue(f.data + "/korvan.ini", section, key).value_or("<missing>");
}

TEST(ScanJournal, FaxAndMailJobFilesBecomeEntriesOfTheirTypes) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.jobFile("F100001", "@@ NMR 0221 555\r\n@@ BTR Rechnung 1\r\n@@ SDN Anna\r\n@@ BNZ 007\r\nZeile 1\r\n");
  f.jobFile("M100004", "@@ NMR kunde@example.org\r\n@@ BTR Mahnung\r\nLieber Kunde\r\n");
  f.jobFile("R100003", "@@ NMR buero@example.org\r\n@@ BTR Angebot\r\n@@ FRM 2\r\nText R\r\n");
  f.jobFile("S100002", "@@ NMR 0221 777\r\n@@ BTR Spaet\r\nText S\r\n");
  f.hold("002");
  f.hold("003");
  Scanner scanner(*f.state);
  passSettled(f, scanner);

  for (const char* name : {"F100001", "M100004", "R100003", "S100002"}) {
    EXPECT_FALSE(f.exists(std::string("tmp/") + name)) << name;
  }
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 5u) << ::testing::PrintToString(records);
  EXPECT_EQ(records[0], "idnr,name,addr,file,info,port,form,type,date,time,user,memo");
  EXPECT_EQ(records[1], "1|Anna|0221 555|F100001|Rechnung 1|FAX|0|1|20260310|10:00:00|007|Zeile 1\\r\\n");
  EXPECT_EQ(records[2], "2||kunde@example.org|M100004|Mahnung|MAIL|0|4|20260310|10:00:00|000|");
  EXPECT_EQ(records[3], "3||buero@example.org|R100003|Angebot|MAIL|2|2|20260310|10:00:00|000|Text R\\r\\n");
  EXPECT_EQ(records[4], "4||0221 777|S100002|Spaet|FAX|0|3|20260310|10:00:00|000|Text S\\r\\n");
  EXPECT_EQ(tests::support::readFile(f.data + "/dat/00000002.eml"), "Lieber Kunde\r\n");

  const auto tag = journalTypeTag(f.data + "/dat/buch2026.cdx");
  EXPECT_EQ(tag, (std::vector<std::string>{"1\t1", "2\t3", "3\t4", "4\t2"}));

  // One look into the journal after the pass started the fax and the mail job.
  EXPECT_TRUE(testing::waitUntil([&] { return f.startedCodes().size() == 2; })) << f.traceLog();
  EXPECT_TRUE(slotBusy(*f.state, Slot::kFax));
  EXPECT_TRUE(slotBusy(*f.state, Slot::kMail));
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "Fax F100001 neu"), 1);
  EXPECT_EQ(countOf(trace, "Mail M100004 neu"), 1);
  EXPECT_EQ(countOf(trace, "Fax S100002 neu"), 1);
  EXPECT_EQ(countOf(trace, "Fax start"), 1);
  EXPECT_EQ(countOf(trace, "Mail start"), 1);
}

// A burst of job files is looked up in the pass's one reading of the scan folder, and the stored mail
// bodies in one reading of the journal folder: not one reading of a folder for every file.
TEST(ScanJournal, BurstIsTakenWithOneReadingOfEachFolderPerPass) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.hold("002");
  f.hold("003");
  TESTDAT(*f.state);
  Scanner scanner(*f.state);
  FolderReadings scanFolder(f.data + "/tmp");
  FolderReadings journalFolder(f.data + "/dat");
  constexpr int kEach = 15;
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(100000 + i);
    f.jobFile("F" + n, "@@ NMR 0221 " + n + "\r\n@@ BTR Fax " + n + "\r\nText\r\n");
    f.jobFile("M" + n, "@@ NMR kunde" + n + "@example.org\r\n@@ BTR Mail " + n + "\r\nText\r\n");
    f.jobFile("F2" + n, "@@ BTR Ohne " + n + "\r\nText\r\n");  // no destination: a return file
  }
  passSettled(f, scanner);
  const int scanReadings = scanFolder.count();
  const int journalReadings = journalFolder.count();

  EXPECT_EQ(journalRecords(f.journal(2026)).size(), 2u * kEach + 1);
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(100000 + i);
    EXPECT_FALSE(f.exists("tmp/F" + n)) << n;
    EXPECT_FALSE(f.exists("tmp/M" + n)) << n;
    EXPECT_TRUE(f.exists("tmp/F2" + n + ".$$$")) << n;
  }
  EXPECT_LE(scanReadings, 2) << "one reading in each of the two passes";
  // In each pass one reading for the mail bodies and the look for last year's journal after it.
  EXPECT_LE(journalReadings, 6);
}

// The scanner and the timer thread waiting while nothing happens (on the system clock, for the next
// minute or timer) end when the run flag is cleared, without being killed at the shutdown.
TEST(ScanLoop, StopDuringAnIdleWaitEndsScannerAndTimerWithoutAKill) {
  ServiceFixture f("2026-03-10 10:00:00", "[FAX]\r\nIDNR=1\r\n[VSHOP]\r\nSCAN=10\r\n");
  const platform::clock::SystemClock clock;
  ServiceState state(f.data, "korvan", "korvan", clock);
  state.dataFolder = f.data;
  state.scanFolder = f.data + "/tmp";
  state.journalFolder = f.data + "/dat";
  state.installationId = "0042";
  startTimerThread(state);
  startScannerThread(state);
  // The first pass writes the status line; then the scanner waits.
  ASSERT_TRUE(testing::waitUntil([&] {
    const auto trace = traceTexts(f.traceLog());
    return std::any_of(trace.begin(), trace.end(), [](const std::string& t) { return t.rfind("Scan", 0) == 0; });
  })) << f.traceLog();
  std::this_thread::sleep_for(300ms);
  state.runFlag = false;
  shutDown(state);
  EXPECT_FALSE(state.scanner.alive());
  EXPECT_FALSE(state.timer.alive());
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "KILL SCAN"), 0) << f.traceLog();
  EXPECT_EQ(countOf(trace, "KILL TIME"), 0) << f.traceLog();
  EXPECT_EQ(countOf(trace, "SCAN ENDE"), 1) << f.traceLog();
  EXPECT_EQ(countOf(trace, "TIMER ENDE"), 1) << f.traceLog();
}

TEST(ScanJournal, FileWithoutDestinationGetsItsReturnFileWhenItBeginsWithF) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.jobFile("F200001", "@@ BTR Angebot 5\r\nText\r\n");
  f.jobFile("f200003", "@@ NMR\r\n@@ BTR klein\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/F200001.$$$"), "1\r\n1\r\n0\r\nAngebot 5,nicht versendet\r\n");
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/f200003.$$$"), "1\r\n1\r\n0\r\nklein,nicht versendet\r\n");
  for (const char* name : {"F200001", "f200003"}) {
    EXPECT_FALSE(f.exists(std::string("tmp/") + name)) << name;
  }
  EXPECT_FALSE(f.exists("dat/buch2026.dbf"));
}

TEST(ScanJournal, FileWithoutAddressOrEmptyIsKeptAsideWithItsLogLine) {
  ServiceFixture f("2026-03-10 10:00:00");
  const std::string mail = "@@ BTR Mahnung\r\nLieber Kunde\r\n";
  f.jobFile("M200004", mail);
  f.jobFile("S200005", "@@ NMR   \r\n@@ BTR Spaet\r\n");
  f.jobFile("X200002", "@@ BTR Anderes\r\nText\r\n");
  f.jobFile("E200006", "");
  f.jobFile("F200007", "");  // told in its return file, and kept as well: it carried nothing to say why
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  for (const char* name : {"M200004", "S200005", "X200002", "E200006", "F200007"}) {
    EXPECT_FALSE(f.exists(std::string("tmp/") + name)) << name;
    EXPECT_TRUE(f.exists(std::string("tmp/") + name + ".bad")) << name;
  }
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/M200004.bad"), mail);
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/F200007.$$$"), "1\r\n1\r\n0\r\n,nicht versendet\r\n");
  EXPECT_FALSE(f.exists("tmp/M200004.$$$"));
  EXPECT_FALSE(f.exists("dat/buch2026.dbf"));
  auto result = testing::resultTexts(f.resultLog());
  std::sort(result.begin(), result.end());
  EXPECT_EQ(result, (std::vector<std::string>{"ERROR ADRESSE M200004.bad", "ERROR ADRESSE S200005.bad",
                                              "ERROR ADRESSE X200002.bad", "ERROR LEER E200006.bad",
                                              "ERROR LEER F200007.bad"}));

  // The same name again: the file kept before is not replaced.
  f.jobFile("M200004", "@@ BTR Zweite\r\n");
  passSettled(f, scanner);
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/M200004.bad"), mail);
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/M200004.2.bad"), "@@ BTR Zweite\r\n");
  EXPECT_EQ(testing::resultTexts(f.resultLog()).back(), "ERROR ADRESSE M200004.2.bad");
}

struct BadFile {
  const char* name;
  std::string content;
  bool entry;  // a journal entry, else the file is kept aside
};

TEST(ScanJournal, BadJobFilesGiveAnEntryOrAreKeptAsideWithoutCrash) {
  const std::vector<BadFile> files = {
      {"B1", std::string("@@ NMR 0221 1\r\n\0\x01\x02\xff\xfe binary\r\n", 30), true},
      {"B2", "@@ NMR 0221 2\r\n" + std::string(10 * 1024 * 1024, 'x'), true},
      {"B3", "@@ NMR 0221 3\r\n" + std::string(10000, 'L') + "\r\n" + std::string(10000, 'M') + "\r\n", true},
      {"B4", "@@ NMR\r\n@@ BTR\r\n@@ WDH\r\n@@ MSG\r\n@@ IDN\r\n@@ BNZ\r\n@@ SDN\r\n@@ FRM\r\n", false},
      {"B5", std::string("\0\0\0\0", 4), false},
      {"B6", "@@ NMR 0221 6\r\n@@ FRM 12\r\n@@ WDH -4\r\n@@ BTR " + std::string(100, 'b') + "\r\n", true},
  };
  ServiceFixture f("2026-03-10 10:00:00");
  for (const BadFile& file : files) {
    f.jobFile(file.name, file.content);
  }
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  int entries = 0;
  for (const BadFile& file : files) {
    EXPECT_FALSE(f.exists(std::string("tmp/") + file.name)) << file.name;
    EXPECT_NE(f.exists(std::string("tmp/") + file.name + ".bad"), file.entry) << file.name;
    entries += file.entry ? 1 : 0;
  }
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), static_cast<std::size_t>(entries) + 1) << records.front();
  EXPECT_EQ(records[1].substr(0, 20), "1||0221 1|B1||FAX|0|");
  const std::size_t memoOfB2 = records[2].size() - records[2].rfind('|') - 1;
  EXPECT_EQ(memoOfB2, 10u * 1024 * 1024 + ((10u * 1024 * 1024 + 129) / 130) * 4);  // "\r\n" dumped as 4 bytes
  EXPECT_EQ(records[4].substr(0, 13 + 50 + 17), "4||0221 6|B6|" + std::string(50, 'b') + "|FAX|0|1|20260310");
}

// The office application may pause in the middle of a job file for longer than a pass: the file is
// taken once its writer has closed it, whole, in the first pass after that.
TEST(ScanJournal, WriterThatPausesMidFileIsTakenOnlyOnceItClosedTheFile) {
  ServiceFixture f("2026-03-10 10:00:00");
  tests::support::PausingWriter writer(f.data + "/tmp/F300001", "@@ NMR 0221 9\r\nErste Zeile\r\n",
                                       "Zweite Zeile\r\n@@ BTR Brief\r\n");
  ASSERT_TRUE(writer.paused());
  Scanner scanner(*f.state);
  for (int pass = 0; pass < 3; ++pass) {
    scanner.pass();
    f.elapse(Scanner::kSettleTime);
  }
  EXPECT_TRUE(f.exists("tmp/F300001"));
  EXPECT_FALSE(f.exists("dat/buch2026.dbf"));
  ASSERT_TRUE(writer.finish());
  scanner.pass();
  EXPECT_FALSE(f.exists("tmp/F300001"));
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], "1||0221 9|F300001|Brief|FAX|0|1|20260310|10:00:00|000|Erste Zeile\\r\\nZweite Zeile\\r\\n");
}

// Where neither a lease (another owner's file, no CAP_LEASE) nor the watch (a file renamed into the
// folder) can tell whether the writer is done, a file is taken once it has stood unchanged for the
// settle time. The scanner runs as another user in a child process.
TEST(ScanJournal, WithoutLeaseOrCloseEventAFileIsTakenOnceItStandsStill) {
  ServiceFixture f("2026-03-10 10:00:00");
  const std::string first = f.data + "/stage/F300002";
  const std::string longer = f.data + "/stage/F300002.longer";
  ServiceFixture::write(first, "@@ NMR 0221 8\r\nErste Zeile\r\n");
  ServiceFixture::write(longer, "@@ NMR 0221 8\r\nErste Zeile\r\nZweite Zeile\r\n");
  ASSERT_EQ(::chmod(f.folder.path().c_str(), 0755), 0);
  ASSERT_EQ(std::system(("chown -R 4001:4001 '" + f.data + "' '" + f.folder.path() + "/locks' && chown 4002 '" + first +
                         "' '" + longer + "'")
                            .c_str()),
            0);
  const std::string job = f.data + "/tmp/F300002";
  const bool settled = tests::support::runAsUser(4001, 4001, 022, [&] {
    Scanner scanner(*f.state);
    std::filesystem::rename(first, job);
    scanner.pass();
    bool early = !std::filesystem::exists(job);
    f.elapse(Scanner::kSettleTime);
    std::filesystem::rename(longer, job);  // it changed since the last pass
    scanner.pass();
    early = early || !std::filesystem::exists(job);
    f.elapse(Scanner::kSettleTime - 100ms);  // not yet stood still for long enough
    scanner.pass();
    early = early || !std::filesystem::exists(job);
    f.elapse(100ms);
    scanner.pass();
    return !early && !std::filesystem::exists(job);
  });
  EXPECT_TRUE(settled);
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[1].find("|F300002||FAX|0|1|20260310|10:00:00|000|Erste Zeile\\r\\nZweite Zeile\\r\\n"),
            std::string::npos)
      << records[1];
}

// The scan folder is not writable for the service's user (an administrator made it, or a share is
// mounted read-only): its job files can be neither claimed nor deleted. None is printed, entered or
// answered, not at any pass nor after a new start; the result log and the trace say so once per file.
// Once the folder is the service's, each goes in once.
TEST(ScanJournal, JobFilesInAFolderTheServiceMayNotWriteAreLeftAndToldOnce) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.jobFile("F300010", "@@ NMR 0221 10\r\nText\r\n");
  f.jobFile("M300011", "@@ NMR kunde@example.org\r\nText\r\n");
  f.jobFile("F300012", "@@ BTR Ohne Ziel\r\nText\r\n");
  ASSERT_EQ(::chmod(f.folder.path().c_str(), 0755), 0);
  ASSERT_EQ(std::system(("chown -R 4001:4001 '" + f.data + "' '" + f.folder.path() + "/locks' && chown -R 0:0 '" +
                         f.data + "/tmp' && chmod 0755 '" + f.data + "/tmp'")
                            .c_str()),
            0);
  const auto passes = [&] {
    return tests::support::runAsUser(4001, 4001, 022, [&] {
      for (int start = 0; start < 2; ++start) {  // two starts of the service, three passes each
        Scanner scanner(*f.state);
        passSettled(f, scanner);
        scanner.pass();
      }
      return true;
    });
  };
  ASSERT_TRUE(passes());
  EXPECT_TRUE(f.exists("tmp/F300010"));
  EXPECT_TRUE(f.exists("tmp/M300011"));
  EXPECT_TRUE(f.exists("tmp/F300012"));
  EXPECT_FALSE(f.exists("tmp/F300012.$$$"));
  EXPECT_FALSE(f.exists("dat/buch2026.dbf") && journalRecords(f.journal(2026)).size() > 1);
  for (const char* name : {"F300010", "M300011", "F300012"}) {
    const std::string line = std::string("ERROR FILE ") + name + " RECHTE " + f.data + "/tmp";
    EXPECT_EQ(countOf(testing::resultTexts(f.resultLog()), line), 2) << f.resultLog();
    EXPECT_EQ(countOf(traceTexts(f.traceLog()), line), 2) << f.traceLog();
  }

  ASSERT_EQ(std::system(("chown -R 4001:4001 '" + f.data + "/tmp'").c_str()), 0);
  ASSERT_TRUE(passes());
  EXPECT_FALSE(f.exists("tmp/F300010"));
  EXPECT_FALSE(f.exists("tmp/M300011"));
  EXPECT_TRUE(f.exists("tmp/F300012.$$$"));
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 3u) << ::testing::PrintToString(records);
}

TEST(ScanJournal, JobFileStaysWhenItsEntryCannotBeWritten) {
  ServiceFixture f("2026-03-10 10:00:00");
  std::filesystem::create_directories(f.journal(2026));  // a folder where the journal should be
  f.jobFile("F400001", "@@ NMR 0221 4\r\nText\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  scanner.pass();
  scanner.pass();
  EXPECT_TRUE(f.exists("tmp/F400001"));
  int errors = 0;
  for (const std::string& line : testing::splitLines(f.resultLog())) {
    errors += line.find("ERROR BUCH F400001") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(errors, 1) << f.resultLog();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "Fax F400001 neu"), 1);

  std::filesystem::remove(f.journal(2026));
  scanner.pass();
  EXPECT_FALSE(f.exists("tmp/F400001"));
  EXPECT_EQ(journalRecords(f.journal(2026)).size(), 2u);
}

TEST(ScanJournal, FaxWithoutFaxIdIsKeptAsideNotDropped) {
  ServiceFixture f("2026-03-10 10:00:00", "[FAX]\r\nIDNR=\r\n");
  f.jobFile("F500001", "@@ NMR 0221 5\r\nText\r\n");
  f.jobFile("F500002", "@@ NMR a@b.de\r\nText\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  EXPECT_TRUE(f.exists("tmp/F500001.bad"));
  EXPECT_FALSE(f.exists("tmp/F500001"));
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "ERROR FAX EXTERN F500001"), 1);
  EXPECT_EQ(journalRecords(f.journal(2026)).size(), 2u);  // the mail went in
}

TEST(ScanJournal, PrintJobWithoutItsPrinterIsPrintedOnceAndKeptAsBad) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.jobFile("00700001", "@@ NMR GDI1\r\nText\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  scanner.pass();
  scanner.pass();
  EXPECT_FALSE(f.exists("tmp/00700001"));
  EXPECT_TRUE(f.exists("tmp/00700001.bad"));
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "Druck 00700001 neu"), 1);
  EXPECT_EQ(countOf(trace, "ERROR OPEN PRINTER "), 1);
  EXPECT_EQ(countOf(trace, "DRUCK UNLOOK"), 1);
  EXPECT_EQ(testing::resultTexts(f.resultLog()), std::vector<std::string>{"ERROR DRUCK 00700001.bad"});
  EXPECT_EQ(f.state->currentPrintFile, "");
}

TEST(ScanRequests, RequestFilesStartTheirCodesInTheGeneralSlotOneAtATime) {
  ServiceFixture f("2026-03-10 10:00:00");
  ServiceFixture::write(f.data + "/tmp/007A.JOB", "01\r\n");
  ServiceFixture::write(f.data + "/tmp/order.ftp", "x");
  f.hold("011");
  Scanner scanner(*f.state);
  scanner.pass();
  ASSERT_TRUE(testing::waitUntil([&] { return f.startedCodes().size() == 1; }));
  scanner.pass();
  scanner.pass();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"011"});  // the busy slot is not started twice
  f.release("011");
  f.waitIdle();
  std::filesystem::remove(f.data + "/tmp/007A.JOB");
  scanner.pass();
  f.waitIdle();
  std::filesystem::remove(f.data + "/tmp/order.ftp");
  ServiceFixture::write(f.data + "/tmp/p.cop", "x");
  scanner.pass();
  f.waitIdle();
  std::filesystem::remove(f.data + "/tmp/p.cop");
  EXPECT_EQ(f.startedCodes(), (std::vector<std::string>{"011", "013", "029"}));
  for (const std::string& line : f.runs()) {
    if (line.find(" start ") == 3) {
      EXPECT_EQ(line.substr(10), f.data) << "the tool runs in the data folder";
    }
  }
}

TEST(ScanRequests, RequestAnsweredAsUndeletableStartsNoJobUntilANewOneComes) {
  ServiceFixture f("2026-03-10 10:00:00");
  const std::string request = f.data + "/tmp/008A.JOB";
  ServiceFixture::write(request, "03\r\n");
  ASSERT_TRUE(common::markRequest(request));  // its user was told that it cannot be worked
  Scanner scanner(*f.state);
  scanner.pass();
  scanner.pass();
  f.waitIdle();
  EXPECT_TRUE(f.startedCodes().empty());

  std::this_thread::sleep_for(20ms);
  ServiceFixture::write(request, "05\r\n");  // a new request of that name: the marker is older
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"011"});
}

TEST(ScanRequests, OutsideFaxOrderWaitsWhileAnEntryIsWithAnOutsideFaxProgram) {
  ServiceFixture f("2026-03-10 10:00:00");
  ServiceFixture::write(f.data + "/tmp/A1.EXT", "x");
  Scanner scanner(*f.state);
  // A type 5 entry in the journal.
  TESTDAT(*f.state);
  {
    platform::dbf::OpenOptions options;
    auto table = platform::dbf::Table::open(f.journal(2026), options);
    table->appendBlank();
    table->putField("TYPE", platform::dbf::Value::numeric(5, 1, 0));
    table->close();
  }
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"019"});  // the receipt job, not "018"
}

struct DueCase {
  const char* name;
  base::Date ServiceState::*field;
  const char* section;
  const char* key;
  const char* now;
  const char* stored;  // the date given to the job, YYYYMMDD
  const char* code;    // "" when nothing starts
  const char* after;   // the key's value after the pass
  const char* ini = "";
};

class ScanDueTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(ScanDueTest, StartsWhenDueAndMovesTheDateOn) {
  const DueCase& c = GetParam();
  ServiceFixture f(c.now,
                   std::string("[FAX]\r\nIDNR=1\r\n[") + c.section + "]\r\n" + c.key + "=" + c.stored + "\r\n" + c.ini);
  (*f.state).*c.field = base::stod(c.stored);
  Scanner scanner(*f.state);
  scanner.pass();
  f.waitIdle();
  if (*c.code == '\0') {
    EXPECT_TRUE(f.startedCodes().empty());
  } else {
    EXPECT_EQ(f.startedCodes(), std::vector<std::string>{c.code});
  }
  EXPECT_EQ(iniValue(f, c.section, c.key), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ScanDueTest,
    ::testing::Values(DueCase{"backup before 05:00", &ServiceState::backupDate, "BACKUP", "DATE", "2026-03-10 04:59:59",
                              "20260309", "", "20260309"},
                      DueCase{"backup from 05:00", &ServiceState::backupDate, "BACKUP", "DATE", "2026-03-10 05:00:00",
                              "20260309", "001", "20260310"},
                      DueCase{"not due on its own day", &ServiceState::rateDate, "SYSTEM", "KURS",
                              "2026-03-10 12:00:00", "20260310", "", "20260310"},
                      DueCase{"rate", &ServiceState::rateDate, "SYSTEM", "KURS", "2026-03-10 07:00:00", "20260301",
                              "004", "20260310"},
                      DueCase{"tracking", &ServiceState::trackingDate, "SYSTEM", "UPSW", "2026-03-10 07:00:00",
                              "20260301", "005", "20260310"},
                      DueCase{"gfk moves a month on", &ServiceState::gfkDate, "GFK", "DATE", "2026-03-10 07:00:00",
                              "20260105", "007", "20260205"},
                      DueCase{"gfk 31 January", &ServiceState::gfkDate, "GFK", "DATE", "2026-03-10 07:00:00",
                              "20260131", "007", "20260228"},
                      DueCase{"readings", &ServiceState::readingDate, "MELDUNG", "DATE", "2026-03-10 07:00:00",
                              "20240229", "014", "20240329"},
                      DueCase{"portal", &ServiceState::portalDate, "INTERNET", "DATE", "2026-03-10 07:00:00",
                              "20260301", "009", "20260310"},
                      DueCase{"portal switched off by SCAN 0", &ServiceState::portalDate, "INTERNET", "DATE",
                              "2026-03-10 07:00:00", "20260301", "", "20260301", "SCAN=0\r\n"},
                      DueCase{"other", &ServiceState::otherDate, "SONSTIGE", "DATE", "2026-03-10 07:00:00", "20260301",
                              "017", "20260310"},
                      DueCase{"cop update", &ServiceState::copDate, "COP", "DATE", "2026-03-10 07:00:00", "20260301",
                              "028", "20260310"},
                      DueCase{"prices wait for their hour", &ServiceState::priceDate, "PREISE", "DATE",
                              "2026-03-10 06:59:59", "20260301", "", "20260301"},
                      DueCase{"prices from their hour, kept in memory", &ServiceState::priceDate, "PREISE", "DATE",
                              "2026-03-10 07:00:00", "20260301", "015", "20260301"},
                      DueCase{"prices from a later hour", &ServiceState::priceDate, "PREISE", "DATE",
                              "2026-03-10 08:59:59", "20260301", "", "20260301", "TIME=9\r\n"}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return "case" + std::to_string(info.index); });

TEST(ScanDue, OldMonthlyDateRunsUntilItLiesAfterToday) {
  ServiceFixture f("2026-04-10 08:00:00", "[GFK]\r\nDATE=20260105\r\n");
  f.state->gfkDate = base::stod("20260105");
  Scanner scanner(*f.state);
  for (int i = 0; i < 6; ++i) {
    scanner.pass();
    f.waitIdle();
  }
  EXPECT_EQ(f.startedCodes(), (std::vector<std::string>{"007", "007", "007", "007"}));
  EXPECT_EQ(iniValue(f, "GFK", "DATE"), "20260505");
  EXPECT_EQ(base::dtos(f.state->gfkDate), "20260505");
}

TEST(ScanWindow, FaxQueuedLateIsStartedAfterQuarterPastMidnight) {
  ServiceFixture f("2026-06-10 23:50:00");
  f.jobFile("F600001", "@@ NMR 0221 6\r\nText\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  EXPECT_FALSE(f.exists("tmp/F600001"));
  EXPECT_TRUE(f.startedCodes().empty());
  // The first pass of the new day waits four seconds behind the day's marker ("TIMEOUT READ"), so
  // this one looks into the journal at 00:15:00 itself.
  f.clock.set(testing::at("2026-06-11 00:14:56"));
  scanner.pass();
  f.waitIdle();
  EXPECT_TRUE(f.startedCodes().empty()) << "00:15:00 itself is outside";
  f.clock.set(testing::at("2026-06-11 00:16:00"));
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"002"});
  f.clock.set(testing::at("2026-06-11 23:45:00"));
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes().size(), 1u) << "23:45:00 itself is outside";
  f.clock.set(testing::at("2026-06-11 23:44:00"));
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes().size(), 2u);
}

TEST(ScanDays, ChangeOfDayResetsTheStartCounterAndStartsTheOrderImport) {
  ServiceFixture f("2026-06-10 12:00:00", "[ERROR]\r\nZAHL=5\r\nDATE=20260610\r\n[COP]\r\nDATE=20260610\r\n");
  f.state->errorDate = base::stod("20260610");
  f.state->copDate = base::stod("20260610");
  Scanner scanner(*f.state);
  scanner.pass();
  f.waitIdle();
  EXPECT_TRUE(f.startedCodes().empty());
  EXPECT_EQ(iniValue(f, "ERROR", "ZAHL"), "5");

  f.clock.set(testing::at("2026-06-11 00:00:10"));
  scanner.pass();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"027"});
  EXPECT_EQ(iniValue(f, "ERROR", "ZAHL"), "0");
  EXPECT_EQ(iniValue(f, "ERROR", "DATE"), "20260611");
  EXPECT_TRUE(f.exists("korvan.off"));
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMEOUT SAVE"), 1);
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMEOUT READ"), 0) << "not within the minute 00:00";

  // The marker slows the passes for a while and is then removed.
  f.clock.set(testing::at("2026-06-11 00:05:00"));
  scanner.pass();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMEOUT READ"), 1);
  EXPECT_TRUE(f.exists("korvan.off"));
  f.clock.set(testing::at("2026-06-11 00:15:10"));
  scanner.pass();
  EXPECT_FALSE(f.exists("korvan.off"));
  scanner.pass();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMEOUT READ"), 1);
}

TEST(ScanDays, QueuedEntriesOfLastYearStillStartTheirJobs) {
  ServiceFixture f("2026-12-31 23:50:00");
  f.jobFile("F700001", "@@ NMR 0221 7\r\nSilvester\r\n");
  f.jobFile("M700002", "@@ NMR a@b.de\r\nSilvester\r\n");
  Scanner scanner(*f.state);
  passSettled(f, scanner);
  EXPECT_EQ(journalRecords(f.journal(2026)).size(), 3u);
  EXPECT_TRUE(f.startedCodes().empty());

  f.clock.set(testing::at("2027-01-01 00:20:00"));
  scanner.pass();
  f.waitIdle();
  auto codes = f.startedCodes();
  std::sort(codes.begin(), codes.end());  // two slots start at once
  EXPECT_EQ(codes, (std::vector<std::string>{"002", "003"}));
  // The new year's journal is made at the change of date, empty.
  ASSERT_TRUE(f.exists("dat/buch2027.dbf"));
  EXPECT_EQ(journalRecords(f.journal(2027)).size(), 1u);

  // The first job file of the new year opens the new journal at number 1.
  f.jobFile("F700003", "@@ NMR 0221 8\r\nNeujahr\r\n");
  passSettled(f, scanner);
  const auto records = journalRecords(f.journal(2027));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].substr(0, 22), "1||0221 8|F700003||FAX");
  EXPECT_EQ(journalTypeTag(f.data + "/dat/buch2027.cdx"), std::vector<std::string>{"1\t1"});
}

TEST(ScanStatus, StatusLineOncePerMinuteNamesTheBusySlots) {
  ServiceFixture f("2026-03-10 10:00:00");
  Scanner scanner(*f.state);
  scanner.pass();
  ServiceFixture::write(f.data + "/tmp/1.JOB", "x");
  f.hold("011");
  scanner.pass();
  f.clock.set(testing::at("2026-03-10 10:01:00"));
  scanner.pass();
  scanner.pass();
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "Scan "), 1);
  EXPECT_EQ(countOf(trace, "Scan aktiv "), 1);
}

}  // namespace
}  // namespace service
