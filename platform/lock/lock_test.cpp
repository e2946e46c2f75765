#include <gtest/gtest.h>
#include <grp.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/lock/lock_file.h"
#include "platform/lock/marker.h"
#include "platform/lock/named_lock.h"
#include "platform/path/path.h"
#include "tests/support/as_user.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace platform::lock {
namespace {

using tests::support::readFile;
using tests::support::TestFolder;

// A child process that runs hold() and then waits until it is killed; the parent continues once the
// child has reported that it holds what it took.
class HoldingChild {
 public:
  template <class Hold>
  explicit HoldingChild(Hold hold) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      bool ok = hold();
      char c = ok ? '1' : '0';
      [[maybe_unused]] ssize_t n = ::write(fds[1], &c, 1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char c = '0';
    held_ = ::read(fds[0], &c, 1) == 1 && c == '1';
    ::close(fds[0]);
  }
  ~HoldingChild() { end(); }
  bool held() const { return held_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KORVAN_LOCKDIR", (dir_.path() + "/locks/korvan").c_str(), 1); }
  void TearDown() override { ::unsetenv("KORVAN_LOCKDIR"); }
  TestFolder dir_;
};

TEST_F(LockTest, NamedLockHeldByAnotherProcessAnswersAlreadyExistsUntilItDies) {
  HoldingChild child([] {
    NamedLock l = NamedLock::tryCreate("logbuch");
    bool ok = l.owned();
    l.release();  // kept open until the process dies
    return ok;
  });
  ASSERT_TRUE(child.held());
  {
    NamedLock second = NamedLock::tryCreate("logbuch");
    EXPECT_EQ(second.state(), NamedLock::State::kAlreadyExists);
    EXPECT_GE(second.fd(), 3);  // an open handle all the same
    NamedLock other = NamedLock::tryCreate("debbuch");
    EXPECT_TRUE(other.owned());
  }
  child.end();
  NamedLock after = NamedLock::tryCreate("logbuch");
  EXPECT_TRUE(after.owned());
  EXPECT_TRUE(path::exists(dir_.path() + "/locks/korvan/logbuch.lck"));  // lock folder made on first use
}

TEST_F(LockTest, NamedLockExcludesASecondHandleOfTheSameProcessAndFreesOnClose) {
  NamedLock first = NamedLock::tryCreate("debbuch");
  ASSERT_TRUE(first.owned());
  EXPECT_EQ(NamedLock::tryCreate("debbuch").state(), NamedLock::State::kAlreadyExists);
  NamedLock moved = std::move(first);
  EXPECT_EQ(NamedLock::tryCreate("debbuch").state(), NamedLock::State::kAlreadyExists);
  moved.close();
  EXPECT_TRUE(NamedLock::tryCreate("debbuch").owned());
  // Odd names stay inside the lock folder.
  NamedLock odd = NamedLock::tryCreate("../x/y");
  EXPECT_TRUE(odd.owned());
  EXPECT_TRUE(path::exists(dir_.path() + "/locks/korvan/.._x_y.lck"));
}

TEST_F(LockTest, NamedLockDescriptorsAreNotInherited) {
  NamedLock l = NamedLock::tryCreate("logbuch");
  ASSERT_TRUE(l.owned());
  int flags = ::fcntl(l.fd(), F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
}

TEST_F(LockTest, NamedLockFailsCleanlyWhenTheFolderCannotBeMade) {
  std::string blocker = dir_.write("file", "");
  ::setenv("KORVAN_LOCKDIR", (blocker + "/sub").c_str(), 1);
  NamedLock l = NamedLock::tryCreate("logbuch");
  EXPECT_EQ(l.state(), NamedLock::State::kFailed);
  EXPECT_NE(l.error(), 0);
  EXPECT_EQ(l.fd(), -1);
}

TEST_F(LockTest, MarkerHeldByARunningInstanceRefusesASecondOne) {
  std::string run = dir_.file("korvan.run");
  HoldingChild first([&] {
    Marker m = Marker::create(run);
    bool ok = m.held();
    new Marker(std::move(m));  // held until the process dies
    return ok;
  });
  ASSERT_TRUE(first.held());
  Marker second = Marker::create(run);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(second.error(), EWOULDBLOCK);
  first.end();
  // A marker left by a dead instance is harmless.
  Marker third = Marker::create(run);
  EXPECT_TRUE(third.held());
  EXPECT_FALSE(Marker::create(run).held());  // also within one process
  third.close();
  EXPECT_TRUE(path::exists(run));  // the file stays; only the lock goes
  EXPECT_TRUE(Marker::create(run).held());
}

TEST_F(LockTest, ProgramCopyIsHeldExistingOnly) {
  std::string exe = dir_.write("korvan",
                               "\x7f"
                               "ELF");
  Marker copy = Marker::holdExisting(exe);
  ASSERT_TRUE(copy.held());
  EXPECT_FALSE(Marker::holdExisting(exe).held());
  copy.close();
  EXPECT_TRUE(path::exists(exe));  // close keeps the file
  Marker missing = Marker::holdExisting(dir_.file("nothing"));
  EXPECT_FALSE(missing.held());
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(path::exists(dir_.file("nothing")));
}

// A marker another user made, which this one may only read (left by an administrator's start by hand
// where only root may write), is still held through a read-only open, and still keeps a second
// instance out. A new marker is its group's to write whatever the umask.
TEST_F(LockTest, MarkerThisUserMayOnlyReadIsStillHeld) {
  using tests::support::runAsUser;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string run = dir_.write("korvan.run", "");
  ASSERT_EQ(::chmod(run.c_str(), 0644), 0);
  EXPECT_TRUE(runAsUser(4001, 4001, 022, [&] { return Marker::create(run).held(); }));
  HoldingChild holder([&] {
    if (::setresgid(4001, 4001, 4001) != 0 || ::setresuid(4001, 4001, 4001) != 0) return false;
    Marker m = Marker::create(run);
    const bool ok = m.held();
    new Marker(std::move(m));  // held until the process dies
    return ok;
  });
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(Marker::create(run).error(), EWOULDBLOCK);
  holder.end();

  const mode_t old = ::umask(077);
  Marker fresh = Marker::create(dir_.file("fresh.run"));
  ::umask(old);
  ASSERT_TRUE(fresh.held());
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("fresh.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// The service and the tool may run as different users of the installation's group: a lock file that
// one of them made, under whatever umask, can be locked by the other (a named log lock both ways, and a
// lock file left by an older version that only its owner may write). A user outside the group can
// neither take a lock nor hold one, and so cannot hold back the logs.
TEST_F(LockTest, LockFilesAreForTheInstallationsGroupOnly) {
  using tests::support::runAsUser;
  constexpr gid_t kGroup = 4242;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  EXPECT_EQ(prepareLockFolder(kGroup), "");
  const std::string folder = dir_.path() + "/locks/korvan";
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  EXPECT_EQ(st.st_gid, kGroup);

  const auto lockAs = [](uid_t uid, gid_t group, std::string_view name) {
    return runAsUser(
        uid, uid, 077, [name] { return NamedLock::tryCreate(name).owned(); }, group);
  };
  EXPECT_TRUE(lockAs(4001, kGroup, "debbuch"));
  EXPECT_TRUE(lockAs(4002, kGroup, "debbuch"));
  EXPECT_TRUE(lockAs(4001, kGroup, "debbuch"));
  EXPECT_FALSE(lockAs(4003, 0, "debbuch"));
  EXPECT_FALSE(
      runAsUser(4003, 4003, 022, [] { return NamedLock::tryCreate("logbuch").state() != NamedLock::State::kFailed; }));
  ASSERT_EQ(::stat((folder + "/debbuch.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, kGroup);

  const std::string old = folder + "/logbuch.lck";
  ASSERT_TRUE(runAsUser(
      4001, 4001, 022,
      [&] {
        const int fd = ::open(old.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::close(fd) == 0;
      },
      kGroup));
  EXPECT_TRUE(lockAs(4002, kGroup, "logbuch"));
  // The read-only open still excludes: a holder of the other user keeps it.
  HoldingChild holder([] {
    const gid_t groups[1] = {kGroup};
    if (::setgroups(1, groups) != 0 || ::setresgid(4002, 4002, 4002) != 0 || ::setresuid(4002, 4002, 4002) != 0) {
      return false;
    }
    NamedLock l = NamedLock::tryCreate("logbuch");
    const bool ok = l.owned();
    l.release();
    return ok;
  });
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(NamedLock::tryCreate("logbuch").state(), NamedLock::State::kAlreadyExists);
  holder.end();

  const file::Fd fd = openLockFile(dir_.path() + "/fresh.lck");
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// A lock folder open to everyone (made by an older version, or by hand) is closed to the installation's
// group by the start-up of a program that may change it; one it may not change is reported.
TEST_F(LockTest, OpenLockFolderIsClosedToTheGroupOrReported) {
  constexpr gid_t kGroup = 4242;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = dir_.path() + "/locks/korvan";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string old = folder + "/logbuch.lck";
  ASSERT_TRUE(tests::support::runAsUser(4001, 4001, 0, [&] {
    const int fd = ::open(old.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    return fd >= 0 && ::close(fd) == 0;
  }));
  const std::string refused = "the lock folder " + folder + " is open to every user (mode 1777)";
  ASSERT_TRUE(
      tests::support::runAsUser(4001, kGroup, 022, [&] { return prepareLockFolder(kGroup).rfind(refused, 0) == 0; }));

  EXPECT_EQ(prepareLockFolder(kGroup), "");
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02770u);
  EXPECT_EQ(st.st_gid, kGroup);
  ASSERT_EQ(::stat(old.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, kGroup);
}

// /run/lock is open to every local user: before the folder exists, one of them may put a link at its
// name (to a root folder, or to a folder of their own), a folder of their own, or a file. A root run
// changes nothing through it, takes no lock in it, and says why. The service user's folder of a group
// the run is in (made by the service where no host made it at boot) is used as it is.
TEST_F(LockTest, NothingIsChangedThroughWhatAnotherUserPutAtTheLockFoldersName) {
  constexpr gid_t kGroup = 4242;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  const std::string folder = dir_.path() + "/locks/korvan";
  std::filesystem::create_directories(dir_.path() + "/locks");
  ASSERT_EQ(::chmod((dir_.path() + "/locks").c_str(), 01777), 0);
  const std::string canary = dir_.path() + "/canary";
  const std::string members = dir_.path() + "/locks/member";
  const std::string link = ": nothing is changed through it; remove it (the programs make the folder again)";
  struct Case {
    const char* what;
    std::string target;  // what is looked at afterwards: unchanged
    std::string refusal;
    bool locks;  // whether a named lock may still be taken in it
    int error;   // else why not
  };
  const std::string others = ", not to root, to this program's user or to a group of theirs";
  for (const Case& c :
       {Case{"a link to a root folder", canary, "the lock folder " + folder + " is a link" + link, false, ELOOP},
        Case{"a link to a member's folder", members, "the lock folder " + folder + " is a link" + link, false, ELOOP},
        Case{"another user's folder", folder, "the lock folder " + folder + " belongs to user 4001" + others + link,
             false, kAnothersLockFolder},
        Case{"the service user's folder of this run's group", folder, "", true, 0},
        Case{"a file", folder, "the lock folder " + folder + " is not a folder" + link, false, ENOTDIR}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(canary);
    std::filesystem::remove_all(members);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(canary);
    ASSERT_EQ(::chmod(canary.c_str(), 0755), 0);
    const auto asMember = [](const std::function<bool()>& body) {
      return tests::support::runAsUser(4001, 4001, 0, body);
    };
    ASSERT_TRUE(asMember([&] { return ::mkdir(members.c_str(), 0700) == 0; }));
    if (c.target != folder) {
      ASSERT_TRUE(asMember([&] { return ::symlink(c.target.c_str(), folder.c_str()) == 0; }));
    } else if (c.error == kAnothersLockFolder) {
      ASSERT_TRUE(asMember([&] { return ::mkdir(folder.c_str(), 0) == 0 && ::chmod(folder.c_str(), 0777) == 0; }));
    } else if (c.locks) {
      ASSERT_TRUE(asMember([&] { return ::mkdir(folder.c_str(), 0) == 0 && ::chmod(folder.c_str(), 02770) == 0; }));
      ASSERT_EQ(::chown(folder.c_str(), static_cast<uid_t>(-1), ::getegid()), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    } else {
      ASSERT_TRUE(asMember([&] { return ::close(::open(folder.c_str(), O_WRONLY | O_CREAT, 0644)) == 0; }));
    }
    struct stat before {};
    ASSERT_EQ(::lstat(c.target.c_str(), &before), 0);

    const std::string said = prepareLockFolder(c.locks ? ::getegid() : kGroup);
    EXPECT_EQ(said, c.refusal);
    const NamedLock lock = NamedLock::tryCreate("logbuch");
    EXPECT_EQ(lock.owned(), c.locks);
    EXPECT_EQ(lock.error(), c.error);

    struct stat after {};
    ASSERT_EQ(::lstat(c.target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.target != folder) {
      EXPECT_TRUE(std::filesystem::is_empty(c.target));
      EXPECT_TRUE(std::filesystem::is_symlink(folder));
    }
  }
}

// A member of the group may put anything at a lock file's name in the lock folder (or beside an INI
// file): a FIFO would hang every run that wants the lock, a link would make the run create or lock
// what it leads to. The lock is refused at once with a line naming the file; nothing is followed.
TEST_F(LockTest, AnythingButARegularFileAtALockFilesNameIsRefusedWithALine) {
  const std::string folder = dir_.path() + "/locks/korvan";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/debbuch.lck";
  const std::string canary = dir_.write("canary", "kept");
  struct Case {
    const char* what;
    std::function<bool()> plant;
  };
  for (const Case& c : {Case{"a FIFO", [&] { return ::mkfifo(file.c_str(), 0666) == 0; }},
                        Case{"a symbolic link", [&] { return ::symlink(canary.c_str(), file.c_str()) == 0; }},
                        Case{"a folder", [&] { return ::mkdir(file.c_str(), 0777) == 0; }}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    ASSERT_TRUE(c.plant());
    const auto refused = tests::support::runInChild([] {
      const NamedLock lock = NamedLock::tryCreate("debbuch");
      return lock.state() == NamedLock::State::kFailed && lock.error() == kNotALockFile;
    });
    EXPECT_TRUE(refused.answered) << refused.errors;
    EXPECT_EQ(refused.errors, "lock file " + file + " is " + c.what + ", not a regular file: refused; remove it\n");
    const auto byPath =
        tests::support::runInChild([&] { return !openLockFile(file).valid() && errno == kNotALockFile; });
    EXPECT_TRUE(byPath.answered) << byPath.errors;
    EXPECT_EQ(readFile(canary), "kept");
  }
  EXPECT_EQ(lockFileError(kNotALockFile), "not a regular file");
}

}  // namespace
}  // namespace platform::lock
