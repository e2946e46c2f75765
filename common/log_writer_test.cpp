#include "common/log_writer.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/last_error.h"
#include "common/named_mutex.h"
#include "platform/file/fault.h"
#include "platform/process/process.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace common {
namespace {

using platform::clock::DateTime;
using platform::file::Call;
using tests::support::readFile;
using tests::support::TestFolder;

// A clock standing still that counts the sleeps asked of it and can act on the n-th one.
class CountingClock final : public platform::clock::Clock {
 public:
  DateTime now() const override { return time; }
  void sleepFor(std::chrono::milliseconds duration) const override {
    ++sleeps;
    slept += duration;
    if (onSleep) {
      onSleep(sleeps);
    }
  }
  DateTime time{2026, 3, 10, 9, 8, 7, 0, 2};
  mutable int sleeps = 0;
  mutable std::chrono::milliseconds slept{0};
  std::function<void(int)> onSleep;
};

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Each test gets its own lock folder, so that the named locks belong to it alone.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KORVAN_LOCKDIR", folder.file("locks").c_str(), 1); }
  TestFolder folder;
};

struct EntryCase {
  DateTime time;
  LogKind kind;
  const char* job;
  std::string text;
  std::string expected;
  LogLines lines = LogLines::kOne;
};

TEST(LogEntry, LineFormats) {
  const std::vector<EntryCase> cases = {
      {{2026, 3, 10, 9, 8, 7}, LogKind::kResult, "", "START 2.09", "10.03.26 09:08:07 START 2.09\r\n"},
      {{2026, 12, 31, 23, 59, 59}, LogKind::kTrace, "000", "STOP", "31.12.26 23:59:59 000 STOP\r\n"},
      {{2000, 1, 2, 0, 0, 30}, LogKind::kTrace, "017", "Auftrag 017", "02.01.00 00:00:30 017 Auftrag 017\r\n"},
      // A report of several lines is one entry: the prefix only before its first line.
      {{2026, 3, 10, 9, 8, 7},
       LogKind::kTrace,
       "000",
       "Runtime error\r\n\r\nGencode: 1",
       "10.03.26 09:08:07 000 Runtime error\r\n\r\nGencode: 1\r\n",
       LogLines::kKept},
      // ... and a line of it cannot make up another with a lone CR or LF.
      {{2026, 3, 10, 9, 8, 7},
       LogKind::kResult,
       "",
       "Runtime error\r\nDesc: F1\n10.03.26 START\r",
       "10.03.26 09:08:07 Runtime error\r\nDesc: F1\\n10.03.26 START\\r\r\n",
       LogLines::kKept},
      // Bytes of code page 850 pass as they are.
      {{2026, 3, 10, 9, 8, 7}, LogKind::kResult, "", "XLS Z\x84hler", "10.03.26 09:08:07 XLS Z\x84hler\r\n"},
  };
  for (const EntryCase& c : cases) {
    const std::string entry = c.kind == LogKind::kResult ? resultLogEntry(c.time, c.text, c.lines)
                                                         : traceLogEntry(c.time, c.job, c.text, c.lines);
    EXPECT_EQ(entry, c.expected);
  }
}

// Text from outside (a job file's name, an FTP name, a mail subject) cannot forge a line: every control
// character is written visibly, everything else as it stands.
TEST(LogEntry, ControlCharactersAreWrittenVisibly) {
  struct Case {
    std::string text;
    std::string visible;
  };
  const Case cases[] = {
      {"Fax F1\r\n10.03.26 09:00:00 000 Fax F2 neu", "Fax F1\\r\\n10.03.26 09:00:00 000 Fax F2 neu"},
      {"a\rb", "a\\rb"},
      {"a\nb", "a\\nb"},
      {"a\tb", "a\\tb"},
      {std::string("FTP a\0b.txt", 11), "FTP a\\x00b.txt"},
      {"\x01\x1b[2J\x1f\x7f", "\\x01\\x1b[2J\\x1f\\x7f"},
      {"C:\\DAT\\ARC\\*.XML", "C:\\DAT\\ARC\\*.XML"},
      {"\x80\x84\x94\x81\xe1\xff", "\x80\x84\x94\x81\xe1\xff"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visibleLogText(c.text), c.visible) << c.text;
    EXPECT_EQ(resultLogEntry({2026, 3, 10, 9, 8, 7}, c.text), "10.03.26 09:08:07 " + c.visible + "\r\n");
  }
}

struct LockCase {
  const char* name;
  int releaseAtSleep;  // 0: the holder keeps the lock
  bool got;
  int sleeps;
};

TEST_F(LogWriterTest, LockRetriesTenTimesOneSecondApart) {
  const std::vector<LockCase> cases = {
      {"held throughout", 0, false, 10},
      {"free after the first wait", 1, true, 1},
      {"free during the tenth retry", 10, true, 10},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int descriptors = openDescriptors();
    int holder = CREATEMUTEX(std::nullopt, 0, "debbuch");
    ASSERT_GT(holder, 0);
    ASSERT_EQ(GETLASTERROR(), 0);
    CountingClock clock;
    clock.onSleep = [&](int n) {
      if (n == c.releaseAtSleep) {
        CLOSEHANDLE(holder);
        holder = 0;
      }
    };
    const int handle = MY_LOCK("  DebBuch ", clock);
    EXPECT_EQ(handle > 0, c.got);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(clock.slept, std::chrono::seconds(c.sleeps));
    EXPECT_EQ(MY_UNLOCK(handle), c.got);
    if (holder > 0) {
      CLOSEHANDLE(holder);
    }
    // Nothing of the tries is left open: the lock is free again at once.
    EXPECT_EQ(openDescriptors(), descriptors);
    const int again = CREATEMUTEX(std::nullopt, 0, "debbuch");
    EXPECT_EQ(GETLASTERROR(), 0);
    CLOSEHANDLE(again);
  }
}

// A lock held past every retry (a stuck or hostile holder) delays the entry but never loses it.
TEST_F(LogWriterTest, HeldLockDelaysTheEntryButNeverDropsIt) {
  const int holder = CREATEMUTEX(std::nullopt, 0, "logbuch");
  ASSERT_GT(holder, 0);
  CountingClock clock;
  const LogTarget target{folder.file("korvan.log"), LogKind::kResult, ""};
  EXPECT_EQ(appendLogEntry(target, "held", clock), LogAppend::kWithoutLock);
  EXPECT_EQ(clock.sleeps, 10);
  EXPECT_EQ(readFile(target.file), "10.03.26 09:08:07 held\r\n");
  // No text: nothing is written and no lock is asked for.
  EXPECT_EQ(appendLogEntry(target, "", clock), LogAppend::kNoText);
  EXPECT_EQ(clock.sleeps, 10);
  CLOSEHANDLE(holder);
  EXPECT_EQ(appendLogEntry(target, "kept", clock), LogAppend::kWritten);
  EXPECT_EQ(readFile(target.file), "10.03.26 09:08:07 held\r\n10.03.26 09:08:07 kept\r\n");
}

TEST_F(LogWriterTest, ForgedLineBreaksStayInTheirEntry) {
  CountingClock clock;
  const LogTarget trace{folder.file("korvan.deb"), LogKind::kTrace, "000"};
  const LogTarget result{folder.file("korvan.log"), LogKind::kResult, ""};
  EXPECT_EQ(appendLogEntry(trace, "Mail Betreff\r\n10.03.26 09:08:07 000 Mail versendet", clock), LogAppend::kWritten);
  EXPECT_EQ(appendLogEntry(result, std::string("FTP a\0\r\nb", 9), clock), LogAppend::kWritten);
  EXPECT_EQ(readFile(trace.file), "10.03.26 09:08:07 000 Mail Betreff\\r\\n10.03.26 09:08:07 000 Mail versendet\r\n");
  EXPECT_EQ(readFile(result.file), "10.03.26 09:08:07 FTP a\\x00\\r\\nb\r\n");
}

TEST_F(LogWriterTest, FileIsOpenedForEachEntry) {
  CountingClock clock;
  const LogTarget trace{folder.file("korvan.deb"), LogKind::kTrace, "000"};
  EXPECT_EQ(appendLogEntry(trace, "one", clock), LogAppend::kWritten);
  // Zipped away and deleted by the backup job between two entries: the next one makes a new file.
  std::filesystem::remove(trace.file);
  EXPECT_EQ(appendLogEntry(trace, "two", clock), LogAppend::kWritten);
  EXPECT_EQ(readFile(trace.file), "10.03.26 09:08:07 000 two\r\n");
  // Any letter case of the name finds the existing file.
  const LogTarget upper{folder.file("KORVAN.DEB"), LogKind::kTrace, "000"};
  EXPECT_EQ(appendLogEntry(upper, "three", clock), LogAppend::kWritten);
  EXPECT_FALSE(std::filesystem::exists(upper.file));
  EXPECT_EQ(readFile(trace.file), "10.03.26 09:08:07 000 two\r\n10.03.26 09:08:07 000 three\r\n");
}

TEST_F(LogWriterTest, UnwritableFileLosesTheEntryAndFreesTheLock) {
  CountingClock clock;
  // A missing folder, a folder that is a file, a log that is a folder.
  std::filesystem::create_directory(folder.file("korvan.log"));
  const std::vector<std::string> files = {folder.file("missing/korvan.log"), folder.write("plain", "x") + "/korvan.log",
                                          folder.file("korvan.log")};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(appendLogEntry({file, LogKind::kResult, ""}, "lost", clock), LogAppend::kNoFile);
    const int again = CREATEMUTEX(std::nullopt, 0, "logbuch");
    EXPECT_EQ(GETLASTERROR(), 0);
    CLOSEHANDLE(again);
  }
  EXPECT_EQ(clock.sleeps, 0);
}

// A full disk or a failing device: the entry is lost whole, the lock is freed, the next entry is
// written after the earlier ones.
TEST_F(LogWriterTest, FailedAppendLosesOnlyItsEntry) {
  CountingClock clock;
  const LogTarget target{folder.file("korvan.log"), LogKind::kResult, ""};
  ASSERT_EQ(appendLogEntry(target, "one", clock), LogAppend::kWritten);
  for (Call call : {Call::kOpen, Call::kWrite}) {
    platform::file::FaultInjection full({.call = call, .error = ENOSPC, .pathPart = "korvan.log"});
    EXPECT_EQ(appendLogEntry(target, "lost", clock), LogAppend::kNoFile);
    EXPECT_TRUE(full.fired());
    const int again = CREATEMUTEX(std::nullopt, 0, "logbuch");
    EXPECT_EQ(GETLASTERROR(), 0);
    CLOSEHANDLE(again);
  }
  ASSERT_EQ(appendLogEntry(target, "two", clock), LogAppend::kWritten);
  EXPECT_EQ(readFile(target.file), "10.03.26 09:08:07 one\r\n10.03.26 09:08:07 two\r\n");
}

// Run as a child process by ConcurrentProcesses: appends entries to both logs.
TEST(LogChild, Append) {
  const char* childSetting = std::getenv("KORVAN_LOG_CHILD");
  if (childSetting == nullptr) {
    GTEST_SKIP() << "only run as a child of the concurrency test";
  }
  const std::string text = childSetting;
  const auto colon = text.find(':');
  const std::string folder = text.substr(0, colon);
  const std::string id = text.substr(colon + 1);
  const LogTarget result{folder + "/korvan.log", LogKind::kResult, ""};
  const LogTarget trace{folder + "/korvan.deb", LogKind::kTrace, id};
  for (int n = 0; n < 150; ++n) {
    const std::string entry = "child " + id + " entry " + std::to_string(n);
    const std::string body = n % 3 == 0 ? entry + "\r\nsecond line of " + entry : entry;
    ASSERT_EQ(appendLogEntry(result, body), LogAppend::kWritten);
    ASSERT_EQ(appendLogEntry(trace, body), LogAppend::kWritten);
  }
}

// Checks a log written by the children: every line is a whole entry line or the second line of the
// entry right before it; answers how often each entry was seen.
std::map<std::string, int> readEntries(const std::string& file, std::size_t prefix) {
  std::map<std::string, int> seen;
  const std::string text = readFile(file);
  EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 2;
    if (line.rfind("second line of ", 0) == 0) {
      EXPECT_EQ(line.substr(15), last) << file;
      continue;
    }
    EXPECT_GT(line.size(), prefix) << line;
    EXPECT_EQ(line[2], '.') << line;
    EXPECT_EQ(line[prefix - 1], ' ') << line;
    last = line.substr(prefix);
    EXPECT_EQ(last.rfind("child ", 0), 0u) << line;
    ++seen[last];
  }
  return seen;
}

TEST_F(LogWriterTest, ConcurrentProcessesLoseNoEntryAndMixNoLines) {
  constexpr int kChildren = 6;
  std::vector<platform::process::Child> children;
  for (int c = 0; c < kChildren; ++c) {
    const std::string id = "10" + std::to_string(c);
    ::setenv("KORVAN_LOG_CHILD", (folder.path() + ":" + id).c_str(), 1);
    children.push_back(
        platform::process::Child::start({"/proc/self/exe", "--gtest_filter=LogChild.Append"}, {folder.path(), true}));
    ASSERT_TRUE(children.back().started());
  }
  ::unsetenv("KORVAN_LOG_CHILD");
  for (auto& child : children) {
    EXPECT_EQ(child.wait(), 0);
  }
  for (const auto& [file, prefix] :
       {std::pair{std::string("korvan.log"), std::size_t{18}}, std::pair{std::string("korvan.deb"), std::size_t{22}}}) {
    SCOPED_TRACE(file);
    const auto seen = readEntries(folder.file(file), prefix);
    EXPECT_EQ(seen.size(), std::size_t{kChildren * 150});
    for (const auto& [entry, count] : seen) {
      EXPECT_EQ(count, 1) << entry;
    }
  }
}

}  // namespace
}  // namespace common
