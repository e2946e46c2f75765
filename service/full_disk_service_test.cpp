// The real service with its journal on a disk that fills up: the run-time error ends the service with
// a status that is not 0 (so that its host starts it again), its reason on standard error as one line
// beside the report in the trace log, and once there is room again the next start takes the job file
// that was being entered, once. The disk is a small tmpfs mounted by the test; where the test may not
// mount one, the service's files may not grow beyond a size limit instead (a write fails alike).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/error.h"
#include "service/scan_service_support.h"

namespace service {
namespace {

using testing::contains;
using testing::ScanInstallation;
using testing::waitUntil;

// A small tmpfs, unmounted at the end.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    }
  }
  bool mounted() const { return mounted_; }
  // Writes a file until the disk is full.
  void fill() const {
    std::ofstream out(folder_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {}
  }
  void makeRoom() const { std::filesystem::remove(folder_ + "/filler"); }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// The service with its standard error in a file; with a file size limit (in KB) its writes beyond it
// fail (the signal that would end it otherwise is ignored).
platform::process::Child startWithStderr(const ScanInstallation& inst, const std::string& errFile,
                                         int sizeLimitKb = 0) {
  platform::process::StartOptions options;
  options.workingFolder = inst.folder.path();
  options.hidden = false;
  const std::string limit = sizeLimitKb > 0 ? "trap '' XFSZ; ulimit -f " + std::to_string(sizeLimitKb * 2) + "; " : "";
  return platform::process::Child::start(
      {"/bin/sh", "-c", limit + "exec \"$0\" 2>\"$1\"", inst.prog + "/korvan", errFile}, options);
}

// The start-up has made the journal and let go of it: its index is there and no one holds the table
// exclusively (an exclusive open holds a write lock on the byte at 2^40). Filling the disk earlier
// would fail the start-up itself, not the entry of the job file.
bool journalMade(const std::string& dbf) {
  if (!std::filesystem::exists(std::filesystem::path(dbf).replace_extension(".cdx"))) return false;
  const int fd = ::open(dbf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = off_t{1} << 40;
  probe.l_len = 1;
  const bool free = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  ::close(fd);
  return free;
}

std::vector<std::string> scanNames(const ScanInstallation& inst) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(inst.data + "/tmp")) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FullDisk, RunTimeErrorEndsTheServiceWithItsReasonAndTheJobFileIsTakenOnceThereIsRoom) {
  ScanInstallation inst("2026-05-04 10:00:00 1");
  // The journal folder is the tool's, below the data folder; the small disk is mounted there.
  const std::string journalFolder = inst.data + "/dat";
  SmallDisk disk(journalFolder);
  const std::string errors = inst.folder.path() + "/stderr";
  auto child = startWithStderr(inst, errors, disk.mounted() ? 0 : 200);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  ASSERT_TRUE(waitUntil([&] { return journalMade(journalFolder + "/buch2026.dbf"); }));
  if (disk.mounted()) {
    disk.fill();
  }
  inst.job("F600001", "@@ NMR 0221 600\r\n@@ BTR Grosser Brief\r\n" + std::string(300 * 1024, 'g') + "\r\n");

  EXPECT_EQ(ScanInstallation::waitEnd(child), kExitRunTimeError);
  const std::string reason = testing::readFile(errors);
  const std::string cause = disk.mounted() ? "No space left on device" : "File too large";
  EXPECT_EQ(reason.rfind("korvan: Runtime error, the service ends: Gencode: 24 Desc: Write error (" + cause +
                             "): " + journalFolder + "/buch2026.",
                         0),
            0u)
      << reason;
  EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
  const std::string trace = inst.traceLog();
  EXPECT_TRUE(contains(trace, " 000 Runtime error\r\n\r\nGencode: 24\r\n")) << trace;
  EXPECT_TRUE(contains(trace, " 000 STOP\r\n"));
  EXPECT_TRUE(contains(inst.resultLog(), " EXIT\r\n"));

  // Room again: the next start takes the job file, whichever step the error stopped it at.
  if (disk.mounted()) {
    disk.makeRoom();
  }
  auto again = startWithStderr(inst, errors);
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(waitUntil([&] { return scanNames(inst).empty(); })) << ::testing::PrintToString(scanNames(inst));
  ScanInstallation::stop(again);
  const auto records = testing::journalRecords(journalFolder + "/buch2026.dbf");
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
  EXPECT_NE(records[1].find("|0221 600|F600001|Grosser Brief|FAX|0|1|20260504|"), std::string::npos);
  // The whole text, in lines of 130, each "\r\n" dumped as 4 characters.
  EXPECT_EQ(records[1].size() - records[1].rfind('|') - 1, 300u * 1024 + (300u * 1024 + 129) / 130 * 4);
}

}  // namespace
}  // namespace service
