// An administrator tries the installation by hand, as root under umask 022, before and between the
// service's own runs: whatever the hand-run service and tool leave behind (the .run markers, the logs,
// the tables, memos and indexes the tool creates, the lock folder) must leave the service, running as
// its own user in the data folder's group, able to start and to write. And the service says at its
// start which of the folders it writes are missing or not writable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/lock/named_lock.h"
#include "service/test_support.h"
#include "tests/support/as_user.h"

namespace service {
namespace {

using testing::contains;
using testing::Installation;
using testing::logTexts;
using testing::waitUntil;

constexpr gid_t kDataGroup = 4242;
constexpr uid_t kServiceUser = 4001;

// The program started under setpriv as the service's user with the data folder's group, its standard
// error appended to the installation's stderr.log.
platform::process::Child startAsService(const Installation& inst) {
  // The service's user may not create files in the test's root.
  const int fd = ::open(inst.stderrFile().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  EXPECT_TRUE(fd >= 0 && ::close(fd) == 0 && ::chmod(inst.stderrFile().c_str(), 0666) == 0);
  platform::process::StartOptions options;
  options.workingFolder = inst.folder.path();
  options.hidden = false;
  return platform::process::Child::start(
      {"/usr/bin/setpriv", "--reuid=" + std::to_string(kServiceUser), "--regid=" + std::to_string(kServiceUser),
       "--groups=" + std::to_string(kDataGroup), "/bin/sh", "-c", "umask 007; exec \"$0\" 2>>\"$1\"",
       inst.prog + "/korvan", inst.stderrFile()},
      options);
}

void groupFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), 0, kDataGroup), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), 02770), 0) << path;
}

int count(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

// Whether the service's user may open the file for writing.
bool serviceMayWrite(const std::string& file) {
  return tests::support::runAsUser(
      kServiceUser, kServiceUser, 007,
      [&] {
        const int fd = ::open(file.c_str(), O_RDWR);
        return fd >= 0 && ::close(fd) == 0;
      },
      kDataGroup);
}

// The installation of a dealer: the program in a folder only root may write (as /opt/korvan), the
// data folder and the office application's table folders of the data folder's group.
struct DealerInstallation : Installation {
  DealerInstallation() {
    copyProgramToData();
    office = folder.path() + "/office";
    office2 = folder.path() + "/office2";
    EXPECT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    EXPECT_EQ(::chmod(prog.c_str(), 0755), 0);
    for (const std::string& f : {data, data + "/sys", data + "/tmp", data + "/dat", office, office + "/DATEN",
                                 office + "/INDEX", office2, office2 + "/DBF"}) {
      groupFolder(f);
    }
    std::filesystem::copy_file(std::string(std::getenv("KORVAN_BINARY_DIR")) + "/tool/telmic", data + "/sys/telmic");
    // Only WKS1000's presence matters to the tool's check for the office tables.
    write(office2 + "/DBF/WKS1000.DBF", "");
    writeDataIni("[SYSTEM]\r\nIDNR=0042\r\nDAT1=" + office + "\r\nDAT2=" + office2 + "\r\n");
    // The install makes the program folder's marker, the one file there the service may write.
    write(prog + "/korvan.run", "");
    for (const std::string& f :
         {data + "/korvan.ini", prog + "/korvan.run", data + "/korvan", data + "/sys/telmic", prog + "/korvan"}) {
      EXPECT_EQ(::chown(f.c_str(), 0, kDataGroup), 0) << f;
      EXPECT_EQ(::chmod(f.c_str(), f.ends_with(".ini") || f.ends_with(".run") ? 0664 : 0755), 0) << f;
    }
  }
  std::string office;
  std::string office2;
};

TEST(AdminByHand, RootTryingServiceAndToolLeavesTheServiceAbleToStartAndWrite) {
  const mode_t oldMask = ::umask(022);
  DealerInstallation inst;

  // Root tries the service and the tool by hand, then stops the service in order.
  auto tried = inst.start();
  ASSERT_TRUE(tried.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.traceLog();
  platform::process::StartOptions options;
  options.workingFolder = inst.data;
  ASSERT_EQ(platform::process::run({inst.data + "/sys/telmic", "030"}, options), 0);
  ::kill(tried.pid(), SIGTERM);
  ASSERT_EQ(Installation::waitEnd(tried), 0);
  ::umask(oldMask);

  // What the hand runs made, the service's user may write: the markers, the logs, and the tables,
  // memos and indexes the tool made.
  for (const std::string& file :
       {inst.data + "/korvan.run", inst.data + "/korvan.log", inst.data + "/korvan.deb",
        inst.office + "/DATEN/IT2000.DBF", inst.office + "/DATEN/IT2000.DBT", inst.office2 + "/DBF/SQL1000.DBF",
        inst.office2 + "/DBF/SQL1000.CDX", inst.office2 + "/DBF/SQL2000.DBF"}) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0060, 0060u) << file;
    EXPECT_TRUE(serviceMayWrite(file)) << file;
  }
  // The program folder's marker stays, in a folder the service may not write.
  EXPECT_TRUE(serviceMayWrite(inst.prog + "/korvan.run"));
  struct stat locks {};
  ASSERT_EQ(::stat((inst.folder.path() + "/locks").c_str(), &locks), 0);
  EXPECT_EQ(locks.st_mode & 07777, 02770u);
  EXPECT_EQ(locks.st_gid, kDataGroup);

  auto service = startAsService(inst);
  ASSERT_TRUE(service.started());
  ASSERT_TRUE(waitUntil([&] { return count(logTexts(inst.data + "/korvan.log", false), "START 2.09") == 2; }))
      << inst.resultLog() << inst.stderrText();
  ::kill(service.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(service), 0) << inst.stderrText();
  const auto results = logTexts(inst.data + "/korvan.log", false);
  EXPECT_EQ(count(results, "EXIT"), 2) << inst.resultLog();
  EXPECT_FALSE(contains(inst.resultLog(), "RUN ERROR")) << inst.resultLog();
  // Started again as root: the markers the service's user used are still good for it.
  auto again = inst.start();
  ASSERT_TRUE(waitUntil([&] { return count(logTexts(inst.data + "/korvan.log", false), "START 2.09") == 3; }));
  ::kill(again.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(again), 0);
}

// DAT1 missing, DAT2's table folder and the scan folder not writable for the service's user: it says
// so once each, in the result log and on standard error, and runs on; the scan folder and journal
// folder of the data folder are made when missing.
TEST(AdminByHand, FoldersTheServiceCannotWriteAreToldAtItsStart) {
  DealerInstallation inst;
  std::filesystem::remove_all(inst.data + "/dat");
  std::filesystem::remove_all(inst.office);
  ASSERT_EQ(::chmod((inst.office2 + "/DBF").c_str(), 02750), 0);
  ASSERT_EQ(::chmod((inst.data + "/tmp").c_str(), 02750), 0);
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\nDAT1=" + inst.office + "\r\nDAT2=" + inst.office2 + "\r\n");
  // The lock folder as the unit makes it.
  ASSERT_EQ(platform::lock::prepareLockFolder(kDataGroup), "");

  auto service = startAsService(inst);
  ASSERT_TRUE(service.started());
  ASSERT_TRUE(waitUntil([&] { return contains(inst.resultLog(), "START 2.09"); })) << inst.stderrText();
  ASSERT_TRUE(waitUntil([&] { return contains(inst.traceLog(), "Scan "); })) << inst.traceLog();
  ::kill(service.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(service), 0);

  const auto results = logTexts(inst.data + "/korvan.log", false);
  for (const std::string& line : {"ERROR PATH " + inst.office + "/DATEN ([SYSTEM] DAT1) fehlt",
                                  "ERROR PATH " + inst.office + "/INDEX ([SYSTEM] DAT1) fehlt",
                                  "ERROR PATH " + inst.office2 + "/DBF ([SYSTEM] DAT2) nicht beschreibbar",
                                  "ERROR PATH " + inst.data + "/tmp ([SYSTEM] SCAN) nicht beschreibbar"}) {
    EXPECT_EQ(count(results, line), 1) << line << "\n" << inst.resultLog();
  }
  EXPECT_FALSE(contains(inst.resultLog(), "([BACKUP] DATA)")) << inst.resultLog();
  EXPECT_TRUE(std::filesystem::is_directory(inst.data + "/dat"));
  const std::string err = inst.stderrText();
  EXPECT_TRUE(contains(err, "korvan: warning: the folder " + inst.office + "/DATEN ([SYSTEM] DAT1) is missing")) << err;
  EXPECT_TRUE(contains(err, "korvan: warning: the folder " + inst.office2 +
                                "/DBF ([SYSTEM] DAT2) is not writable for this user (Permission denied)"))
      << err;
  EXPECT_EQ(count(results, "EXIT"), 1);
}

}  // namespace
}  // namespace service
