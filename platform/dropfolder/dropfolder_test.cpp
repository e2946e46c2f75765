#include "platform/dropfolder/dropfolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dropfolder/test_writer.h"
#include "platform/lock/test_as_user.h"
#include "platform/path/test_folder.h"

namespace platform::dropfolder {
namespace {

using path::TestFolder;

using testing::PausingWriter;

TEST(DropFolder, AWriterThatPausesMidFileIsStillWriting) {
  TestFolder dir;
  WriterWatch watch(dir.path());
  ASSERT_TRUE(watch.active());
  const std::string job = dir.file("F100001");
  PausingWriter writer(job, "@@ NMR 0221 555\r\n", "@@ BTR Rechnung\r\nZeile\r\n");
  ASSERT_TRUE(writer.paused());
  watch.update();
  EXPECT_EQ(watch.writerOf("F100001"), Writer::kOpen);
  DroppedFile during = DroppedFile::open(job);
  ASSERT_TRUE(during.valid());
  EXPECT_EQ(during.writer(), Writer::kOpen);
  EXPECT_FALSE(during.leased());
  during.close();

  ASSERT_TRUE(writer.finish());
  watch.update();
  EXPECT_EQ(watch.writerOf("F100001"), Writer::kClosed);
  DroppedFile after = DroppedFile::open(job);
  ASSERT_TRUE(after.valid());
  EXPECT_EQ(after.writer(), Writer::kClosed);
  EXPECT_EQ(after.readAll(), "@@ NMR 0221 555\r\n@@ BTR Rechnung\r\nZeile\r\n");
  EXPECT_TRUE(after.unchanged());
}

// A writer that opens the file again once it was taken: the lease breaks at its open (which fails at
// once when it does not want to wait), and whatever it appends changes the identity.
TEST(DropFolder, AWriterComingBackBreaksTheLeaseAndChangesTheFile) {
  TestFolder dir;
  const std::string job = dir.write("F100002", "first part\r\n");
  DroppedFile taken = DroppedFile::open(job);
  ASSERT_TRUE(taken.valid());
  ASSERT_TRUE(taken.leased());
  EXPECT_TRUE(taken.unchangedAt(job));

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(job.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
    ::_exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(taken.unchanged());
  taken.close();

  DroppedFile again = DroppedFile::open(job);
  ASSERT_TRUE(again.leased());
  again.close();
  {
    const int fd = ::open(job.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    DroppedFile open = DroppedFile::open(job);
    EXPECT_EQ(open.writer(), Writer::kOpen);
    ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
    ::close(fd);
    EXPECT_FALSE(open.unchanged());
  }
  // The same name over another file is not the file that was read.
  DroppedFile read = DroppedFile::open(job);
  const std::string other = dir.write("other", "first part\r\nmore\r\n");
  std::filesystem::rename(other, job);
  EXPECT_TRUE(read.unchanged());
  EXPECT_FALSE(read.unchangedAt(job));
}

// A file renamed into the folder, or one the watch did not see written, is unknown to the watch; where
// no lease can be had (another owner's file without CAP_LEASE) the open cannot tell either.
TEST(DropFolder, WhatNeitherCanTellIsUnknown) {
  TestFolder dir;
  const std::string before = dir.write("F100003", "there before\r\n");
  WriterWatch watch(dir.path());
  const std::string staged = dir.write("stage/F100004", "staged\r\n");
  std::filesystem::rename(staged, dir.file("F100004"));
  dir.write("F100005", "written here\r\n");
  watch.update();
  EXPECT_EQ(watch.writerOf("F100003"), Writer::kUnknown);
  EXPECT_EQ(watch.writerOf("F100004"), Writer::kUnknown);
  EXPECT_EQ(watch.writerOf("F100005"), Writer::kClosed);
  std::filesystem::remove(dir.file("F100005"));
  watch.update();
  EXPECT_EQ(watch.writerOf("F100005"), Writer::kUnknown);
  EXPECT_EQ(DroppedFile::open(dir.file("F100004")).writer(), Writer::kClosed);

  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(lock::testing::runAsUser(4001, 4001, 022, [&] {
    DroppedFile file = DroppedFile::open(before);
    return file.valid() && file.writer() == Writer::kUnknown && !file.leased() &&
           file.readAll() == "there before\r\n" && file.unchangedAt(before);
  }));

  EXPECT_FALSE(DroppedFile::open(dir.file("missing")).valid());
  EXPECT_EQ(DroppedFile::open(dir.file("missing")).error(), ENOENT);
  EXPECT_FALSE(DroppedFile::open(dir.file("stage")).valid());
  WriterWatch none(dir.file("missing"));
  EXPECT_FALSE(none.active());
  EXPECT_EQ(none.writerOf("F100003"), Writer::kUnknown);
}

}  // namespace
}  // namespace platform::dropfolder
