#include <gtest/gtest.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The service and the tool may run as different users: a lock file that one of them made, under
// whatever umask, can be locked by the other (a named log lock both ways, and a lock file left by an
// older version that only its owner may write).
TEST_F(LockTest, LockFilesOfOneUserCanBeLockedByAnother) {
  using tests::support::runAsUser;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir_.path() + "/locks").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_.path() + "/locks").c_str(), 01777), 0);
  const auto lockAs = [](uid_t uid, std::string_view name) {
    return runAsUser(uid, uid, 077, [name] { return NamedLock::tryCreate(name).owned(); });
  };
  ASSERT_TRUE(lockAs(4001, "debbuch"));  // also makes the lock folder, as the first user
  EXPECT_TRUE(lockAs(4002, "debbuch"));
  EXPECT_TRUE(lockAs(4001, "debbuch"));

  const std::string old = dir_.path() + "/locks/korvan/logbuch.lck";
  ASSERT_TRUE(runAsUser(4001, 4001, 022, [&] {
    const int fd = ::open(old.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
  }));
  EXPECT_TRUE(lockAs(4002, "logbuch"));
  // The read-only open still excludes: a holder of the other user keeps it.
  HoldingChild holder([] {
    if (::setresgid(4002, 4002, 4002) != 0 || ::setresuid(4002, 4002, 4002) != 0) return false;
    NamedLock l = NamedLock::tryCreate("logbuch");
    const bool ok = l.owned();
    l.release();
    return ok;
  });
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(NamedLock::tryCreate("logbuch").state(), NamedLock::State::kAlreadyExists);
  holder.end();

  struct stat st {};
  const file::Fd fd = openLockFile(dir_.path() + "/fresh.lck");
  ASSERT_TRUE(fd.valid());
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

}  // namespace
}  // namespace platform::lock
