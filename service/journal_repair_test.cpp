// What a kill or a write error leaves in the send journal, repaired when the service starts: entries
// appended but never written, memo blocks nobody uses, and a compaction cut short. Read back with
// python3-dbf and Perl's XBase.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbf/dbf.h"
#include "platform/file/fault.h"
#include "platform/file/file.h"
#include "service/journal.h"
#include "service/scan.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using platform::dbf::Table;
using testing::countOf;
using testing::journalAllRecords;
using testing::journalRecords;
using testing::journalTypeTag;
using testing::ServiceFixture;
using testing::traceTexts;
using tests::support::at;
using tests::support::readFile;

JobRecord job(const ServiceFixture& f, const std::string& name, const std::string& destination,
              const std::string& text) {
  JobRecord record;
  record.file = f.data + "/tmp/" + name;
  record.destination = destination;
  record.subject = "Beleg " + name;
  record.text = text;
  return record;
}

std::unique_ptr<Table> openShared(const std::string& path) {
  platform::dbf::OpenOptions options;
  options.structuralIndex = false;
  return Table::open(path, options);
}

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A child process that does its part, tells whether it succeeded and stays (with what it holds) until
// it is killed.
class HoldingProcess {
 public:
  // `work` runs in the child; it calls `ready` with its success while it still holds what it made.
  explicit HoldingProcess(const std::function<void(const std::function<void(bool)>& ready)>& work) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      work([&](bool ok) {
        [[maybe_unused]] ssize_t n = ::write(fds[1], ok ? "1" : "0", 1);
        for (;;) ::pause();
      });
      ::_exit(1);
    }
    ::close(fds[1]);
    char c = 0;
    ready_ = ::read(fds[0], &c, 1) == 1 && c == '1';
    ::close(fds[0]);
  }
  HoldingProcess(const HoldingProcess&) = delete;
  HoldingProcess& operator=(const HoldingProcess&) = delete;
  ~HoldingProcess() { kill(); }
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A process that appended a record and is still filling it (it holds the new record's lock).
class AppendingProcess : public HoldingProcess {
 public:
  explicit AppendingProcess(const std::string& journal)
      : HoldingProcess([&](const std::function<void(bool)>& ready) {
          auto table = openShared(journal);
          table->appendBlank();
          table->commit();
          ready(true);
        }) {}
};

TEST(JournalRepair, BlankEntriesAreMarkedDeletedUnlessAnotherProcessIsFillingThem) {
  ServiceFixture f("2026-03-10 10:00:00");
  TESTDAT(*f.state);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "F1", "0221 1", "Eins\r\n")), SaveOutcome::kSaved);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "R2", "a@b.de", "Zwei\r\n")), SaveOutcome::kSaved);
  {
    // What a kill between the append and the entry's fields leaves.
    auto table = openShared(f.journal(2026));
    table->appendBlank();
    table->close();
  }
  AppendingProcess tool(f.journal(2026));
  ASSERT_TRUE(tool.ready());
  TESTDAT(*f.state);  // the tool holds the journal: repaired in shared use, record 4 is the tool's
  auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "ERROR BUCH buch2026.dbf 3 leer geloescht"), 1) << f.traceLog();
  EXPECT_EQ(countOf(trace, "ERROR BUCH buch2026.dbf 4 leer geloescht"), 0);
  EXPECT_EQ(journalAllRecords(f.journal(2026)).at(3), "*|||||||||||");
  EXPECT_EQ(journalAllRecords(f.journal(2026)).at(4), "|||||||||||");

  tool.kill();
  TESTDAT(*f.state);
  trace = traceTexts(f.traceLog());
  EXPECT_EQ(countOf(trace, "ERROR BUCH buch2026.dbf 3 leer geloescht"), 1);
  EXPECT_EQ(countOf(trace, "ERROR BUCH buch2026.dbf 4 leer geloescht"), 1);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "F5", "0221 5", "Fuenf\r\n")), SaveOutcome::kSaved);
  const auto records = journalRecords(f.journal(2026));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].rfind("1||0221 1|F1|Beleg F1|FAX|0|1|", 0), 0u) << records[1];
  EXPECT_EQ(records[2].rfind("2||a@b.de|R2|Beleg R2|MAIL|0|2|", 0), 0u) << records[2];
  EXPECT_EQ(records[3].rfind("5||0221 5|F5|Beleg F5|FAX|0|1|", 0), 0u) << records[3];
  // Deleted entries keep their keys, as in every xBase index.
  EXPECT_EQ(journalTypeTag(f.data + "/dat/buch2026.cdx"),
            (std::vector<std::string>{"0\t3", "0\t4", "1\t1", "1\t5", "2\t2"}));
}

// A kill in the middle of a large memo leaves its blocks in the memo file with no record pointing at
// them: the rebuild at start-up compacts the memo file, every record in its place, deleted ones too.
TEST(JournalRepair, OrphanedMemoBlocksAreCompactedWhenTheJournalIsRebuilt) {
  ServiceFixture f("2026-03-10 10:00:00");
  TESTDAT(*f.state);
  const std::string line(120, 'x');
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += line + std::to_string(i) + "\r\n";
  }
  for (const char* name : {"F1", "F2", "F3"}) {
    ASSERT_EQ(SAVEJOB(*f.state, job(f, name, "0221", text + name)), SaveOutcome::kSaved);
  }
  const std::string memo = f.data + "/dat/buch2026.fpt";
  const off_t compact = sizeOf(memo);
  {
    auto table = openShared(f.journal(2026));
    table->gotoRecord(2);
    ASSERT_TRUE(table->rlock());
    table->deleteRecord();
    table->appendBlank();
    table->memo()->write(std::string(1 << 20, 'm'), 0);  // blocks of an entry that was never written
    table->close();
  }
  ASSERT_GT(sizeOf(memo), compact + (1 << 20));
  const auto before = journalAllRecords(f.journal(2026));

  TESTDAT(*f.state);
  EXPECT_EQ(sizeOf(memo), compact);
  auto after = journalAllRecords(f.journal(2026));
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after.at(4), "*|||||||||||");  // the blank entry, now deleted
  after.at(4) = before.at(4);
  EXPECT_EQ(after, before);  // every other record as it was, memos included
  EXPECT_EQ(after.at(2).substr(0, 3), "*2|");
  EXPECT_EQ(journalTypeTag(f.data + "/dat/buch2026.cdx"), (std::vector<std::string>{"0\t4", "1\t1", "1\t2", "1\t3"}));
  EXPECT_EQ(countOf(traceTexts(f.traceLog()),
                    "BUCH buch2026.fpt " + std::to_string(compact + (1 << 20) + 64) + " -> " + std::to_string(compact)),
            1)
      << f.traceLog();
  EXPECT_FALSE(std::filesystem::exists(f.data + "/dat/buch2026.new"));
  EXPECT_FALSE(std::filesystem::exists(f.data + "/dat/buch2026.swap"));
  // The journal goes on from where it was.
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "F6", "0221 6", "Sechs\r\n")), SaveOutcome::kSaved);
  EXPECT_EQ(journalRecords(f.journal(2026)).back().rfind("5||0221 6|F6|", 0), 0u)
      << journalRecords(f.journal(2026)).back();
}

// A kill at any step of putting the compact copy in place: the next start finishes it, and the journal
// reads as before, whole.
TEST(JournalRepair, CompactionCutShortByAKillIsFinishedAtTheNextStart) {
  for (platform::file::Call call : {platform::file::Call::kRename, platform::file::Call::kFsync}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " " + std::to_string(nth));
      ServiceFixture f("2026-03-10 10:00:00");
      TESTDAT(*f.state);
      for (const char* name : {"F1", "F2"}) {
        ASSERT_EQ(SAVEJOB(*f.state, job(f, name, "0221", std::string(3000, name[1]))), SaveOutcome::kSaved);
      }
      {
        auto table = openShared(f.journal(2026));
        table->appendBlank();
        table->memo()->write(std::string(5000, 'o'), 0);
        table->close();
      }
      const pid_t pid = ::fork();
      if (pid == 0) {
        platform::file::FaultInjection kill(call, nth, platform::file::FaultInjection::Action::kKill);
        TESTDAT(*f.state);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      TESTDAT(*f.state);
      const auto records = journalRecords(f.journal(2026));
      ASSERT_EQ(records.size(), 3u);
      EXPECT_EQ(records[1], "1||0221|F1|Beleg F1|FAX|0|1|20260310|10:00:00|000|" + std::string(3000, '1'));
      EXPECT_EQ(records[2], "2||0221|F2|Beleg F2|FAX|0|1|20260310|10:00:00|000|" + std::string(3000, '2'));
      EXPECT_EQ(journalTypeTag(f.data + "/dat/buch2026.cdx"), (std::vector<std::string>{"0\t3", "1\t1", "1\t2"}));
      EXPECT_LT(sizeOf(f.data + "/dat/buch2026.fpt"), 8000);
      if (WIFEXITED(status)) {
        break;  // the rebuild made fewer calls than that: every step was tried
      }
    }
  }
}

// A fax or mail job whose service was killed after the entry was appended and its stored mail body (for
// a job file beginning with "M") written, but before the entry's fields were: a process of its own
// runs SAVEJOB and dies there.
void killedWhileSaving(ServiceFixture& f, const std::string& name, const std::string& destination) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    JobFileTaking taking;
    taking.claim = [](int, uint32_t) { return ClaimResult::kClaimed; };
    taking.unchanged = [] {
      ::raise(SIGKILL);
      return true;
    };
    SAVEJOB(*f.state, job(f, name, destination, "Text " + name + "\r\n"), &taking);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
}

bool bodyExists(const ServiceFixture& f, int number) {
  return std::filesystem::exists(f.data + "/dat/0000000" + std::to_string(number) + ".eml");
}

constexpr const char* kBlank = "|||||||||||";
constexpr const char* kDeletedBlank = "*|||||||||||";

TEST(JournalRepair, AStoredMailBodyGoesWithItsBlankEntryButNotWhileTheEntryIsHeld) {
  ServiceFixture f("2026-03-10 10:00:00");
  TESTDAT(*f.state);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "M1", "a@b.de", "Eins\r\n")), SaveOutcome::kSaved);
  killedWhileSaving(f, "M2", "c@d.de");
  killedWhileSaving(f, "F3", "0221 3");  // a fax: no body of its own
  ASSERT_EQ(journalAllRecords(f.journal(2026)).at(2), kBlank);
  ASSERT_TRUE(bodyExists(f, 2));
  // Another process is filling entry 4, whose body is already there.
  AppendingProcess other(f.journal(2026));
  ASSERT_TRUE(other.ready());
  ASSERT_EQ(journalAllRecords(f.journal(2026)).at(4), kBlank);
  ServiceFixture::write(f.data + "/dat/00000004.eml", "Vier\r\n");

  TESTDAT(*f.state);  // in shared use: entry 4 is the other process's
  auto records = journalAllRecords(f.journal(2026));
  EXPECT_EQ(records.at(2), kDeletedBlank);
  EXPECT_EQ(records.at(3), kDeletedBlank);
  EXPECT_EQ(records.at(4), kBlank);
  EXPECT_FALSE(bodyExists(f, 2));
  EXPECT_TRUE(bodyExists(f, 4));
  EXPECT_EQ(readFile(f.data + "/dat/00000001.eml"), "Eins\r\n");  // the live entry's

  other.kill();
  TESTDAT(*f.state);
  EXPECT_EQ(journalAllRecords(f.journal(2026)).at(4), kDeletedBlank);
  EXPECT_FALSE(bodyExists(f, 4));
  EXPECT_EQ(readFile(f.data + "/dat/00000001.eml"), "Eins\r\n");
  const auto trace = traceTexts(f.traceLog());
  for (int n : {2, 3, 4}) {
    EXPECT_EQ(countOf(trace, "ERROR BUCH buch2026.dbf " + std::to_string(n) + " leer geloescht"), 1) << f.traceLog();
  }
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.starts_with("ERROR FILE"); }),
            0)
      << f.traceLog();
}

// A new year numbers from 1 again: a body of that number may still be last year's queued mail, which
// the tool still sends.
TEST(JournalRepair, ABodyOfLastYearsLiveMailStays) {
  ServiceFixture f("2026-12-30 10:00:00");
  TESTDAT(*f.state);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "M1", "a@b.de", "Altes Jahr\r\n")), SaveOutcome::kSaved);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "F2", "0221 2", "Fax\r\n")), SaveOutcome::kSaved);
  f.clock.set(at("2027-01-04 10:00:00"));
  TESTDAT(*f.state);
  killedWhileSaving(f, "F1", "0221 1");  // killed before it wrote anything: 1's body is last year's
  killedWhileSaving(f, "M2", "c@d.de");  // last year's 2 was a fax without body
  TESTDAT(*f.state);
  const auto records = journalAllRecords(f.journal(2027));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at(1), kDeletedBlank);
  EXPECT_EQ(records.at(2), kDeletedBlank);
  EXPECT_EQ(readFile(f.data + "/dat/00000001.eml"), "Altes Jahr\r\n");
  EXPECT_FALSE(bodyExists(f, 2));
}

// The body goes only once the entry's deletion is on the disk; what a failure or a kill leaves
// between the two is finished at the next start.
TEST(JournalRepair, ABodyOutlivesItsBlankEntryOnlyUntilTheNextStart) {
  using platform::file::Call;
  using platform::file::FaultInjection;
  struct Case {
    Call call;
    FaultInjection::Action action;
    const char* file;
    bool bodyLeft;
  } cases[] = {
      {Call::kFsync, FaultInjection::Action::kFail, "buch2026.dbf", true},  // the deletion is not durable
      {Call::kUnlink, FaultInjection::Action::kKill, "00000001.eml", true},
      {Call::kUnlink, FaultInjection::Action::kFail, "00000001.eml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(static_cast<int>(c.call)));
    ServiceFixture f("2026-03-10 10:00:00");
    TESTDAT(*f.state);
    killedWhileSaving(f, "M1", "a@b.de");
    const pid_t pid = ::fork();
    if (pid == 0) {
      FaultInjection::Fault fault;
      fault.call = c.call;
      fault.action = c.action;
      fault.pathPart = c.file;
      FaultInjection inject(fault);
      try {
        TESTDAT(*f.state);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(inject.fired() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2);  // the fault was met
    EXPECT_EQ(bodyExists(f, 1), c.bodyLeft);
    TESTDAT(*f.state);
    EXPECT_EQ(journalAllRecords(f.journal(2026)).at(1), kDeletedBlank);
    EXPECT_FALSE(bodyExists(f, 1));
  }
}

// A process that is writing files (their replacements' temporary files are there, not yet renamed)
// and stays until killed.
class CopyWritingProcess : public HoldingProcess {
 public:
  explicit CopyWritingProcess(const std::vector<std::string>& targets)
      : HoldingProcess([&](const std::function<void(bool)>& ready) {
          std::vector<std::unique_ptr<platform::file::ReplacementFile>> files;
          bool ok = true;
          for (const std::string& target : targets) {
            files.push_back(std::make_unique<platform::file::ReplacementFile>(target));
            ok = files.back()->write("Zwei\r\n") && ok;
          }
          ready(ok);
        }) {}
};

// The number of a process that has ended.
pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A kill between a file's write and its rename leaves the replacement's temporary file, a whole copy
// of a letter or a rendering: the start removes every one whose writer is gone, and nothing else.
TEST(JournalRepair, LeftCopiesGoOnceTheirWriterIsGone) {
  ServiceFixture f("2026-03-10 10:00:00");
  TESTDAT(*f.state);
  ASSERT_EQ(SAVEJOB(*f.state, job(f, "M1", "a@b.de", "Eins\r\n")), SaveOutcome::kSaved);
  const std::string dat = f.data + "/dat/";
  const std::string dead = std::to_string(endedProcess());
  for (const std::string& name :
       {"00000001.eml.~" + dead + "-482913", "00000003.EML.~" + dead + "-7", "00000001.PDF.~" + dead + "-12",
        "buch2026.fpt.~" + dead + "-17", "0000003.eml.~" + dead + "-5"}) {
    ServiceFixture::write(dat + name, "Eins\r\n");
  }
  // Not a replacement's name.
  const std::vector<std::string> kept = {"00000003.eml.~" + dead, "00000003.eml.~x-5", "00000003.eml.bak"};
  for (const std::string& name : kept) ServiceFixture::write(dat + name, "x");
  CopyWritingProcess writer({dat + "00000002.eml", dat + "00000002.PDF"});
  ASSERT_TRUE(writer.ready());
  const auto copies = [&] {
    std::vector<std::string> names;
    for (const std::string& name : namesIn(dat)) {
      if (name.find('~') != std::string::npos || name.ends_with(".bak")) names.push_back(name);
    }
    return names;
  };
  std::vector<std::string> expected = kept;
  for (const std::string& name : copies()) {
    if (name.starts_with("00000002.eml.~" + std::to_string(writer.pid()) + "-") ||
        name.starts_with("00000002.PDF.~" + std::to_string(writer.pid()) + "-")) {
      expected.push_back(name);
    }
  }
  ASSERT_EQ(expected.size(), kept.size() + 2);
  std::sort(expected.begin(), expected.end());

  TESTDAT(*f.state);
  EXPECT_EQ(copies(), expected);                          // the live writer's copies stay with it
  EXPECT_EQ(readFile(dat + "00000001.eml"), "Eins\r\n");  // the live entry's body

  writer.kill();
  TESTDAT(*f.state);
  expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copies(), expected);
  EXPECT_EQ(readFile(dat + "00000001.eml"), "Eins\r\n");
}

// The writer of a mail job file came back after it was read: its entry is withdrawn and its body
// removed. A kill at either step leaves no body beside a deleted entry, before the next start or after.
TEST(JournalRepair, AWithdrawnEntryLeavesNoBodyBesideIt) {
  using platform::file::Call;
  using platform::file::FaultInjection;
  struct Case {
    Call call;
    const char* file;  // the fault's file; nullptr: the first call of its kind after the writer came back
  } cases[] = {
      {Call::kUnlink, "00000002.eml"},  // the body's removal
      {Call::kPwrite, nullptr},         // the entry's deletion reaching the journal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "journal");
    ServiceFixture f("2026-03-10 10:00:00");
    TESTDAT(*f.state);
    ASSERT_EQ(SAVEJOB(*f.state, job(f, "M1", "a@b.de", "Eins\r\n")), SaveOutcome::kSaved);
    const pid_t pid = ::fork();
    if (pid == 0) {
      JobFileTaking taking;
      taking.claim = [](int, uint32_t) { return ClaimResult::kClaimed; };
      taking.unchanged = [&c] {
        FaultInjection::Fault fault;
        fault.call = c.call;
        fault.action = FaultInjection::Action::kKill;
        fault.pathPart = c.file ? c.file : "";
        new FaultInjection(fault);  // lives until the kill
        return false;
      };
      SAVEJOB(*f.state, job(f, "M2", "c@d.de", "Zwei\r\n"), &taking);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));  // killed at the step
    const auto noBodyBesideADeletedEntry = [&] {
      const bool deleted = journalAllRecords(f.journal(2026)).at(2).starts_with("*");
      EXPECT_FALSE(deleted && bodyExists(f, 2)) << journalAllRecords(f.journal(2026)).at(2);
    };
    noBodyBesideADeletedEntry();
    TESTDAT(*f.state);
    noBodyBesideADeletedEntry();
    EXPECT_FALSE(bodyExists(f, 2));
    EXPECT_EQ(readFile(f.data + "/dat/00000001.eml"), "Eins\r\n");
  }
}

// Moves an entry on to a type, as the tool's send queue does.
void setType(const ServiceFixture& f, uint32_t number, int type) {
  auto table = openShared(f.journal(2026));
  table->gotoRecord(number);
  ASSERT_TRUE(table->rlock());
  table->putField("TYPE", platform::dbf::Value::numeric(type, 1, 0));
  table->close();
}

// A tool job working an entry: it holds the entry's lock.
class WorkingProcess : public HoldingProcess {
 public:
  WorkingProcess(const std::string& journal, uint32_t number)
      : HoldingProcess([&](const std::function<void(bool)>& ready) {
          auto table = openShared(journal);
          table->gotoRecord(number);
          ready(table->rlock());
        }) {}
};

// A kill of the tool between marking a mail sent and removing its body leaves the body: the start
// removes it, and only it: never the body of a mail still to be sent, one that failed (kept to be sent
// by hand), one whose entry a tool job is working, or one without an entry.
TEST(JournalRepair, TheBodyOfASentMailGoesAtTheStart) {
  ServiceFixture f("2026-03-10 23:50:00");
  TESTDAT(*f.state);
  for (const char* name : {"M1", "M2", "M3", "M4"}) {
    ASSERT_EQ(SAVEJOB(*f.state, job(f, name, "a@b.de", std::string(name) + "\r\n")), SaveOutcome::kSaved);
  }
  setType(f, 1, kSent);
  setType(f, 3, kFailed);
  setType(f, 4, kSent);
  ServiceFixture::write(f.data + "/dat/00000009.eml", "M9\r\n");
  const auto bodies = [&] {
    std::vector<int> numbers;
    for (int n = 1; n <= 9; ++n) {
      if (bodyExists(f, n)) {
        EXPECT_EQ(readFile(f.data + "/dat/0000000" + std::to_string(n) + ".eml"), "M" + std::to_string(n) + "\r\n");
        numbers.push_back(n);
      }
    }
    return numbers;
  };
  {
    WorkingProcess tool(f.journal(2026), 4);
    ASSERT_TRUE(tool.ready());
    TESTDAT(*f.state);  // in shared use
    EXPECT_EQ(bodies(), (std::vector<int>{2, 3, 4, 9}));
  }
  TESTDAT(*f.state);
  EXPECT_EQ(bodies(), (std::vector<int>{2, 3, 9}));
  EXPECT_EQ(journalRecords(f.journal(2026)).size(), 5u);
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.starts_with("ERROR FILE"); }),
            0)
      << f.traceLog();
}

// The process's file creation mask for a scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The service was killed between a mail's entry and the removal of its claimed job file, and the body
// is gone: the next pass finishes the file and writes the body again only for a mail not yet sent.
// Bodies are the group's to read and write under the unit's mask, as every other file of the programs.
TEST(JournalRepair, AResumedClaimWritesTheBodyAgainOnlyForAMailNotYetSent) {
  const struct Case {
    int type;
    bool body;
  } cases[] = {{kMailQueuedStored, true}, {kFailed, true}, {kSent, false}};
  ScopedUmask mask(0007);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ServiceFixture f("2026-03-10 23:50:00");  // no delivery job starts after 23:45
    TESTDAT(*f.state);
    ASSERT_EQ(SAVEJOB(*f.state, job(f, "M100002", "kunde@example.org", "Lieber Kunde\r\n")), SaveOutcome::kSaved);
    const std::string body = f.data + "/dat/00000001.eml";
    EXPECT_EQ(modeOf(body), 0660u);
    setType(f, 1, c.type);
    std::filesystem::remove(body);
    const std::string claimed =
        f.jobFile("M100002.2026-0.wrk", "@@ NMR kunde@example.org\r\n@@ BTR Beleg M100002\r\nLieber Kunde\r\n");

    TESTDAT(*f.state);
    Scanner scanner(*f.state);
    scanner.pass();
    f.elapse(Scanner::kSettleTime);
    scanner.pass();
    EXPECT_FALSE(std::filesystem::exists(claimed));
    EXPECT_EQ(journalRecords(f.journal(2026)).size(), 2u);
    EXPECT_EQ(bodyExists(f, 1), c.body);
    if (c.body) {
      EXPECT_EQ(readFile(body), "Lieber Kunde\r\n");
      EXPECT_EQ(modeOf(body), 0660u);
    }
  }
}

}  // namespace
}  // namespace service
