// The install command looks at where it is to install before it changes anything, by the programs'
// own rule: run as root (staged below a temporary root, so the host stays as it is) into the office
// application's layout <share>/EXTRA/korvan, where EXTRA is the group's to write, it refuses and
// changes nothing, also after a member of the group has put a link to a root folder in the data
// folder's place; with EXTRA sticky it installs. A data folder below an ordinary user's folder is
// refused, and one below /home, which the unit's sandbox hides, too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/as_user.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using tests::support::sourceFile;

std::string read(const std::string& path) { return tests::support::readFile(path); }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class InstallPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      KORVAN_MISSING_PEER("root, to install as root and to act as another account with setpriv");
    }
    fs::permissions(folder.path(), fs::perms(0755));
    src = folder.path() + "/src";
    stage = folder.path() + "/stage";
    tests::support::copyInstallCommand(src);
    group = tests::support::unusedGroup();
    member = tests::support::unusedUser();
  }

  // The install command as root, staged; its exit code (its output in install.log, read by log()).
  int install(const std::string& dataFolder, const std::string& mask = "022") {
    fs::remove(folder.path() + "/install.log");
    return platform::process::run(
        {"/bin/sh", "-c", "umask $6 && exec env DESTDIR=\"$1\" bash \"$2\" --build \"$3\" --data \"$4\" >\"$5\" 2>&1",
         "sh", stage, src + "/scripts/install.sh", src + "/build", dataFolder, folder.path() + "/install.log", mask},
        {folder.path(), false});
  }
  std::string log() const { return read(folder.path() + "/install.log"); }

  // The names whose owner, group, mode or bytes differ from the snapshot, or that came or went: empty
  // when nothing below the folder changed.
  std::string changedSince(const std::map<std::string, std::string>& before) const {
    const auto after = snapshot();
    std::string changed;
    for (const auto& [name, state] : after) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != state) changed += name + "\n";
    }
    for (const auto& [name, state] : before) {
      if (after.count(name) == 0) changed += name + " (gone)\n";
    }
    return changed;
  }

  // Owner, group, mode and bytes of everything below the folder (outside the copy of the sources).
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      if (entry.path().string().starts_with(src) || entry.path().filename() == "install.log") continue;
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      entries[entry.path().string()] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
                                       std::to_string(st.st_mode) + ":" +
                                       (S_ISREG(st.st_mode) ? read(entry.path().string()) : std::string());
    }
    return entries;
  }

  void makeFolder(const std::string& path, uid_t owner, gid_t group, mode_t mode) const {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  tests::support::TestFolder folder;
  std::string src;
  std::string stage;
  gid_t group = 0;
  uid_t member = 0;
};

// The office application's standard layout, its EXTRA the group's to write: a member renames the data
// folder away and puts a link to a root folder in its place (standing in for /etc). The install
// changes nothing and says which folder and what to do; made sticky, EXTRA keeps the data folder in
// place and the install goes ahead.
TEST_F(InstallPlaceTest, AGroupWritableFolderAboveIsRefusedBeforeAnythingChanges) {
  const std::string extra = stage + "/share/EXTRA";
  const std::string data = extra + "/korvan";
  makeFolder(extra, 0, group, 02775);
  makeFolder(data, 0, group, 02775);
  // The settings name an office folder below /home: the sandbox hides it, so the drop-in leaves it out.
  tests::support::writeFile(data + "/korvan.ini", "[SYSTEM]\r\nPATH=/share/EXTRA/korvan\r\nDAT1=/home/office\r\n");
  const std::string canary = folder.path() + "/canary";
  makeFolder(canary, 0, 0, 0755);
  tests::support::writeFile(canary + "/passwd", "root\n");
  ASSERT_TRUE(tests::support::shellAsUser(member, group, "mv korvan korvan.old && ln -s " + canary + " korvan", extra));

  const auto before = snapshot();
  EXPECT_NE(install("/share/EXTRA/korvan"), 0) << log();
  EXPECT_EQ(changedSince(before), "") << log();
  EXPECT_TRUE(contains(log(), "korvan: " + data + " cannot be used: ")) << log();
  EXPECT_TRUE(contains(log(), "the folder " + extra + " ")) << log();
  EXPECT_TRUE(contains(log(), "chmod +t")) << log();
  EXPECT_FALSE(contains(log(), "installed")) << log();

  // The administrator puts the data folder back and makes EXTRA sticky: the group still makes its own
  // files there, but can no longer rename root's data folder away.
  fs::remove(data);
  fs::rename(extra + "/korvan.old", data);
  ASSERT_EQ(::chmod(extra.c_str(), 03775), 0);
  ASSERT_EQ(install("/share/EXTRA/korvan"), 0) << log();
  EXPECT_TRUE(contains(log(), "korvan: installed.")) << log();
  EXPECT_TRUE(
      contains(log(), "note: [SYSTEM] DAT1=/home/office is left out of the drop-in: the unit's ProtectHome=yes"))
      << log();
  EXPECT_TRUE(tests::support::shellAsUser(member, group, "echo x > mine", extra));
  EXPECT_FALSE(tests::support::shellAsUser(member, group, "mv korvan korvan.old", extra));
  EXPECT_EQ(read(canary + "/passwd"), "root\n");
}

// A data folder below a folder of an ordinary user, or below /home (hidden from the service by the
// unit's ProtectHome=yes): refused, nothing made.
TEST_F(InstallPlaceTest, ADataFolderTheServiceCouldNotTrustOrReachIsRefused) {
  makeFolder(stage + "/srv/user", member, member, 0755);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/user/korvan", "the folder " + stage + "/srv/user "},
      {"/home/office/korvan",
       "the data folder /home/office/korvan is below /home, /root or /run/user, which the "
       "unit's ProtectHome=yes hides from the service"},
  };
  for (const auto& [dataFolder, reason] : cases) {
    SCOPED_TRACE(dataFolder);
    const auto before = snapshot();
    EXPECT_NE(install(dataFolder), 0) << log();
    EXPECT_EQ(changedSince(before), "") << log();
    EXPECT_TRUE(contains(log(), reason)) << log();
    EXPECT_FALSE(contains(log(), "installed")) << log();
  }
}

// The folders on the way that are missing are made one at a time, each only after the check held the
// one it goes into (mkdir -p would follow a link that a member put at a missing name in a sticky folder
// meanwhile), and as root's 0755 whatever the umask: the install does not refuse folders it made itself.
TEST_F(InstallPlaceTest, MissingFoldersOnTheWayAreMadeSoThatTheCheckPassesWhateverTheUmask) {
  ASSERT_EQ(install("/srv/office/korvan", "002"), 0) << log();
  EXPECT_TRUE(contains(log(), "korvan: installed.")) << log();
  for (const std::string& made : {stage, stage + "/srv", stage + "/srv/office"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0755U) << made;
  }
}

}  // namespace
