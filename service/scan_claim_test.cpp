// Taking job files under kills: the scanner is killed at every file-system call of a pass in turn
// (open, read, write, rename, unlink ... each counted from the pass's start), the service starts again
// (the journal's repair, then a pass), and then every job file is in the journal exactly once, whole,
// with its stored mail body, and nothing is left in the scan folder but the return file. Read back
// with python3-dbf.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dbf/error.h"
#include "platform/file/fault.h"
#include "service/journal.h"
#include "service/scan.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using platform::file::Call;
using platform::file::FaultInjection;
using testing::journalRecords;
using testing::ServiceFixture;

// The scan folder's names, without the temporary files of a replacement that a kill cut short.
std::vector<std::string> scanFolder(const ServiceFixture& f) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(f.data + "/tmp")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".~") == std::string::npos) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A journal line without its number, which depends on how many entries a kill left blank.
std::string withoutNumber(const std::string& line) { return line.substr(line.find('|')); }

const std::vector<Call> kCalls = {Call::kOpen,   Call::kRead,  Call::kWrite,     Call::kPread,
                                  Call::kPwrite, Call::kFsync, Call::kFtruncate, Call::kRename,
                                  Call::kUnlink, Call::kFstat, Call::kFcntl};

void dropJobFiles(const ServiceFixture& f) {
  f.jobFile("F100001", "@@ NMR 0221 555\r\n@@ BTR Rechnung\r\nZeile 1\r\n");
  f.jobFile("M100002", "@@ NMR kunde@example.org\r\n@@ BTR Mahnung\r\nLieber Kunde\r\n");
  f.jobFile("F100003", "@@ BTR Ohne Ziel\r\nText\r\n");
}

// The service starts again (the journal's repair, then a pass): every job file is done, once.
void startAgainAndCheck(ServiceFixture& f) {
  f.state->runFlag = true;
  TESTDAT(*f.state);
  Scanner again(*f.state);
  again.pass();

  EXPECT_EQ(scanFolder(f), std::vector<std::string>{"F100003.$$$"});
  EXPECT_EQ(tests::support::readFile(f.data + "/tmp/F100003.$$$"), "1\r\n1\r\n0\r\nOhne Ziel,nicht versendet\r\n");
  auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 3u) << ::testing::PrintToString(records);
  // The two may go in in either order: one that failed in the first pass comes after the other.
  records.erase(records.begin());
  std::sort(records.begin(), records.end(),
            [](const std::string& a, const std::string& b) { return withoutNumber(a) < withoutNumber(b); });
  EXPECT_EQ(withoutNumber(records[0]), "||0221 555|F100001|Rechnung|FAX|0|1|20260310|23:50:00|000|Zeile 1\\r\\n");
  EXPECT_EQ(withoutNumber(records[1]), "||kunde@example.org|M100002|Mahnung|MAIL|0|4|20260310|23:50:00|000|");
  const long mail = std::stol(records[1].substr(0, records[1].find('|')));
  EXPECT_EQ(tests::support::readFile(mailBodyPath(*f.state, mail)), "Lieber Kunde\r\n");
}

std::string where(Call call, int nth) {
  return "call " + std::to_string(static_cast<int>(call)) + " number " + std::to_string(nth);
}

TEST(JobFileTaking, AKillAtAnyStepNeitherLosesAJobFileNorEntersItTwice) {
  int kills = 0;
  for (Call call : kCalls) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("kill at " + where(call, nth));
      // After 23:45 no delivery job starts: the pass only takes the job files.
      ServiceFixture f("2026-03-10 23:50:00");
      dropJobFiles(f);
      const pid_t pid = ::fork();
      if (pid == 0) {
        Scanner scanner(*f.state);
        FaultInjection kill(call, nth, FaultInjection::Action::kKill);
        scanner.pass();
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      const bool killed = WIFSIGNALED(status);
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
      startAgainAndCheck(f);
      if (!killed) {
        break;  // the pass made fewer calls of this kind: every one was tried
      }
      ++kills;
    }
  }
  EXPECT_GT(kills, 20);
}

// A call that fails (a full disk, an I/O error) instead: the pass goes on or the service ends, and
// the next start takes every job file once.
TEST(JobFileTaking, AFailedStepNeitherLosesAJobFileNorEntersItTwice) {
  int failures = 0;
  for (Call call : kCalls) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("failure at " + where(call, nth));
      ServiceFixture f("2026-03-10 23:50:00");
      dropJobFiles(f);
      bool fired = false;
      {
        Scanner scanner(*f.state);
        FaultInjection fail(call, nth, ENOSPC);
        try {
          scanner.pass();
        } catch (const ServiceAbort&) {
          // the error ended the service
        } catch (const platform::dbf::DbfError&) {
          // a table engine error: the thread's guard (runGuarded) ends the service with it
        }
        fired = fail.fired();
      }
      startAgainAndCheck(f);
      if (!fired) {
        break;
      }
      ++failures;
    }
  }
  EXPECT_GT(failures, 20);
}

}  // namespace
}  // namespace service
