#include "platform/file/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace platform::file {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhenTheScopeIsLeft) {
  int raw = -1;
  {
    Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = fd.get();
    ASSERT_GE(raw, 0);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(errno, EBADF);
}

// After an early close the number may be handed out again; the destructor must not close the
// descriptor that now has it.
TEST(Fd, EarlyCloseReportsAndLeavesTheNumberAlone) {
  int reused = -1;
  {
    Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = fd.get();
    ASSERT_GE(raw, 0);
    EXPECT_TRUE(fd.close());
    EXPECT_EQ(fd.get(), -1);
    EXPECT_FALSE(fd.close());
    // The lowest free number, so normally raw again; made so when not.
    reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reused, 0);
    if (reused != raw) {
      ASSERT_EQ(::dup3(reused, raw, O_CLOEXEC), raw);
      ::close(reused);
      reused = raw;
    }
  }
  EXPECT_TRUE(isOpen(reused));
  ::close(reused);
}

TEST(Fd, AFailedOpenOwnsNothing) {
  Fd fd(::open("/nonexistent/folder/file", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(fd.get(), -1);
  EXPECT_FALSE(fd.close());
}

}  // namespace
}  // namespace platform::file
