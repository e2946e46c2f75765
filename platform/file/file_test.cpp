#include "platform/file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/file/fault.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::file {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

size_t entriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(File, ReadAllTellsMissingFoldersAndOversizedFilesApart) {
  TestFolder dir;
  const std::string f = dir.write("a.txt", std::string("x\0y\r\n", 5));
  EXPECT_EQ(readAll(f), std::string("x\0y\r\n", 5));
  errno = 0;
  EXPECT_FALSE(readAll(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(readAll(dir.path()));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(readAll(f, 4));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_EQ(readAll(f, 5)->size(), 5u);
}

TEST(File, ReplacementKeepsTheOldModeAndLeavesNoTemporaryFile) {
  TestFolder dir;
  const std::string f = dir.write("korvan.ini", "old");
  ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
  ASSERT_TRUE(replace(f, "new content"));
  EXPECT_EQ(readFile(f), "new content");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entriesIn(dir.path()), 1u);

  // Larger than the buffer, written in pieces.
  ReplacementFile big(dir.file("big.pdf"));
  const std::string block(100000, 'b');
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(big.write(block));
  EXPECT_FALSE(std::filesystem::exists(dir.file("big.pdf")));
  ASSERT_TRUE(big.commit());
  EXPECT_EQ(std::filesystem::file_size(dir.file("big.pdf")), 500000u);
}

// A synced replacement syncs the file and its folder; a scratch one neither, yet still takes its name
// whole by rename and leaves no temporary file.
TEST(File, ReplacementSyncsOnlyWhenTheCallerAsksForIt) {
  const struct {
    Durability durability;
    uint64_t fsyncs;
  } cases[] = {{Durability::kSynced, 2}, {Durability::kScratch, 0}};
  for (const auto& c : cases) {
    TestFolder dir;
    const std::string f = dir.write("doc.pdf", "old");
    const uint64_t before = callCount(Call::kFsync);
    ASSERT_TRUE(replace(f, "new", 0666, c.durability));
    EXPECT_EQ(callCount(Call::kFsync) - before, c.fsyncs);
    EXPECT_EQ(readFile(f), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // A failed write still leaves the old file, synced or not.
    FaultInjection full(Call::kWrite, 1, ENOSPC);
    EXPECT_FALSE(replace(f, "newer", 0666, c.durability));
    EXPECT_EQ(readFile(f), "new");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
}

// A program run by hand under umask 022 (or 077) still makes files its group may write: every way of
// creating a file, the table engine's included, keeps the group's read and write; others get what the
// umask leaves. Files that exist keep their mode, and files made private stay private.
TEST(File, FilesCreatedUnderAnyUmaskKeepTheirGroupsReadAndWrite) {
  TestFolder dir;
  struct Case {
    const char* name;
    mode_t umask;
    std::function<bool(const std::string&)> create;
    mode_t expected;
  };
  const auto opened = [](int flags, mode_t mode) {
    return [flags, mode](const std::string& path) { return openFile(path, flags, mode).valid(); };
  };
  const Case cases[] = {
      {"open O_CREAT", 022, opened(O_RDWR | O_CREAT, kSharedFileMode), 0664},
      {"open O_CREAT O_TRUNC (table engine)", 022, opened(O_RDWR | O_CREAT | O_TRUNC, kSharedFileMode), 0664},
      {"open O_CREAT O_EXCL, strict umask", 077, opened(O_RDWR | O_CREAT | O_EXCL, kSharedFileMode), 0660},
      {"open private", 022, opened(O_RDWR | O_CREAT | O_EXCL, 0600), 0600},
      {"append", 022, [](const std::string& path) { return append(path, "line\r\n"); }, 0664},
      {"replace, new", 027, [](const std::string& path) { return replace(path, "data"); }, 0660},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string("f") + std::to_string(&c - cases));
    const mode_t old = ::umask(c.umask);
    const bool made = c.create(path);
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
  // An existing file with content keeps its mode when opened for appending.
  const std::string kept = dir.write("kept.log", "earlier\r\n");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(append(kept, "more\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A failure at any step of a replacement leaves the old file whole and no temporary file behind, and
// is reported with the step's errno.
TEST(File, AFailedStepOfAReplacementLeavesTheOldFileWhole) {
  const struct {
    Call call;
    int nth;
    int error;
  } steps[] = {
      {Call::kOpen, 1, EACCES}, {Call::kWrite, 1, ENOSPC}, {Call::kWrite, 2, ENOSPC},
      {Call::kFsync, 1, EIO},   {Call::kRename, 1, EXDEV},
  };
  for (const auto& step : steps) {
    TestFolder dir;
    const std::string f = dir.write("buch.dbf", "the old journal");
    bool ok;
    {
      FaultInjection fault(step.call, step.nth, step.error);
      ReplacementFile file(f);
      ok = file.write(std::string(70000, 'n')) && file.write("tail") && file.commit();
      EXPECT_TRUE(fault.fired());
      EXPECT_EQ(errno, step.error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readFile(f), "the old journal");
    EXPECT_EQ(entriesIn(dir.path()), 1u) << "call " << static_cast<int>(step.call);
  }
}

TEST(File, AStickyFaultFailsEveryLaterCallAndCountsThem) {
  TestFolder dir;
  const std::string f = dir.file("korvan.log");
  FaultInjection full(Call::kWrite, 2, ENOSPC, true);
  EXPECT_TRUE(append(f, "one\r\n"));
  EXPECT_FALSE(append(f, "two\r\n"));
  EXPECT_FALSE(append(f, "three\r\n"));
  EXPECT_EQ(full.seen(), 3);
  EXPECT_EQ(readFile(f), "one\r\n");
}

// Appends of several processes stay whole entries: the logs of both programs rely on it.
TEST(File, AppendsOfSeveralProcessesNeverInterleave) {
  TestFolder dir;
  const std::string f = dir.file("korvan.deb");
  constexpr int kWriters = 4, kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string line = std::string(1500, static_cast<char>('a' + w)) + "\r\n";
      for (int i = 0; i < kLines; ++i) {
        if (!append(f, line)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = readFile(f);
  ASSERT_EQ(text.size(), size_t{kWriters} * kLines * 1502);
  for (size_t at = 0; at < text.size(); at += 1502) {
    const std::string line = text.substr(at, 1502);
    EXPECT_EQ(line, std::string(1500, line[0]) + "\r\n") << "at " << at;
  }
}

// Narrowed to one file, an injection fails that file's calls by path and by descriptor (the
// replacement's temporary file is named after its target) and lets every other file go on.
TEST(File, AFaultNarrowedToAFileSparesTheOthers) {
  for (Call call : {Call::kOpen, Call::kWrite, Call::kFsync, Call::kRename}) {
    TestFolder dir;
    const std::string log = dir.file("korvan.deb");
    const std::string ini = dir.write("korvan.ini", "old");
    FaultInjection fault({.call = call, .nth = 1, .error = EROFS, .pathPart = "korvan.ini"});
    EXPECT_TRUE(append(log, "before\r\n"));
    EXPECT_TRUE(replace(dir.file("other.ini"), "other"));
    EXPECT_FALSE(replace(ini, "new")) << "call " << static_cast<int>(call);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(append(log, "after\r\n"));
    EXPECT_TRUE(fault.fired());
    EXPECT_EQ(fault.seen(), 1);
    EXPECT_EQ(readFile(ini), "old");
    EXPECT_EQ(readFile(log), "before\r\nafter\r\n");
    EXPECT_EQ(readFile(dir.file("other.ini")), "other");
  }
  // A removal by name.
  TestFolder dir;
  const std::string job = dir.write("600.JOB", "03\r\n");
  const std::string other = dir.write("601.JOB", "03\r\n");
  FaultInjection fault({.call = Call::kUnlink, .nth = 1, .error = EPERM, .times = 2, .pathPart = "600.JOB"});
  EXPECT_TRUE(removeFile(other));
  EXPECT_FALSE(removeFile(job));
  EXPECT_FALSE(removeFile(job));
  EXPECT_TRUE(std::filesystem::exists(job));
  EXPECT_TRUE(removeFile(job));  // two tries failed, the third goes through
  EXPECT_EQ(fault.seen(), 3);
}

// A kill in the middle of a replacement (the way tests stop a writer after each system call in turn)
// leaves the old file as it was; the temporary files it leaves are removed for their target only.
TEST(File, AKillInsideAReplacementLeavesTheOldFile) {
  TestFolder dir;
  const std::string f = dir.write("kunden.dbf", "old");
  const std::string others[] = {dir.write("kunden.dbf.~12", "x"), dir.write("kunden.dbf.~a-1", "x"),
                                dir.write("kunden.dbf.bak", "x"), dir.write("kunden.dbf2.~12-3", "x")};
  for (Call call : {Call::kWrite, Call::kFsync, Call::kRename}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FaultInjection kill(call, 1, FaultInjection::Action::kKill);
      ::_exit(replace(f, "new") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(f), "old");
  }
  EXPECT_EQ(entriesIn(dir.path()), 8u);
  EXPECT_EQ(removeTemporaryFiles(f), 3);
  EXPECT_EQ(entriesIn(dir.path()), 5u);
  for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
  EXPECT_EQ(removeTemporaryFiles(dir.file("missing/kunden.dbf")), 0);
}

// A replacement's temporary name tells its target and the process writing it; no other name does.
TEST(File, ATemporaryNameTellsItsTargetAndWriter) {
  TestFolder dir;
  ReplacementFile file(dir.file("00000001.eml"));
  ASSERT_TRUE(file.ok());
  const std::string name = file.temporaryPath().substr(dir.path().size() + 1);
  const std::optional<TemporaryName> temporary = temporaryNameOf(name);
  ASSERT_TRUE(temporary) << name;
  EXPECT_EQ(temporary->target, "00000001.eml");
  EXPECT_EQ(temporary->writer, ::getpid());
  for (const char* other : {"00000001.eml", "x.~12", "x.~-1", "x.~a-1", "x.~0-1", "x.~12-", "x.~12-3a", ".~12-3",
                            "x.~99999999999999999999-1"}) {
    EXPECT_FALSE(temporaryNameOf(other)) << other;
  }
}

// A claim never replaces: a working name that is already taken (a claim left by a crash) stays whole.
TEST(File, AClaimNeverReplacesAnExistingName) {
  TestFolder dir;
  const std::string job = dir.write("F100001", "new job");
  const std::string taken = dir.write("F100001.wrk", "earlier job");
  errno = 0;
  EXPECT_FALSE(claimFile(job, taken));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(readFile(taken), "earlier job");
  EXPECT_EQ(readFile(job), "new job");
  ASSERT_TRUE(claimFile(job, dir.file("F100001.1.wrk")));
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_EQ(readFile(dir.file("F100001.1.wrk")), "new job");
  FaultInjection fault(Call::kRename, 1, EACCES);
  EXPECT_FALSE(claimFile(dir.file("F100001.1.wrk"), job));
  EXPECT_TRUE(fault.fired());
}

TEST(File, FaultNamesAreTheSystemCalls) {
  EXPECT_EQ(callNamed("pwrite"), Call::kPwrite);
  EXPECT_EQ(callNamed("fcntl"), Call::kFcntl);
  EXPECT_FALSE(callNamed("mmap"));
  EXPECT_EQ(callName(Call::kRename), "rename");
}

}  // namespace
}  // namespace platform::file
