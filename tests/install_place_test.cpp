// The install command looks at where it is to install before it changes anything, by the programs'
// own rule: run as root (staged below a temporary root, so the host stays as it is) into the office
// application's layout <share>/EXTRA/korvan, where EXTRA is the group's to write, it refuses and
// changes nothing, also after a member of the group has put a link to a root folder in the data
// folder's place; with EXTRA sticky it installs. A data folder below an ordinary user's folder is
// refused, and one below /home, which the unit's sandbox hides, too, and a system folder. The folders
// are those the check reached: a root's link at the name counts once, and a member who exchanges the
// data folder's name for a link while the install runs changes nothing outside the data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
    build = src + "/build";
    stage = folder.path() + "/stage";
    tests::support::copyInstallCommand(src);
    group = tests::support::unusedGroup();
    member = tests::support::unusedUser();
  }

  // The install command as root, staged, with the arguments after --build; its exit code (its output
  // in install.log, read by log()).
  int install(const std::vector<std::string>& arguments, const std::string& mask = "022") const {
    fs::remove(folder.path() + "/install.log");
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "log=$1 && umask $2 && shift 2 && exec \"$@\" >\"$log\" 2>&1",
                                     "sh",
                                     folder.path() + "/install.log",
                                     mask,
                                     "env",
                                     "DESTDIR=" + stage,
                                     "bash",
                                     src + "/scripts/install.sh",
                                     "--build",
                                     build};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return platform::process::run(argv, {folder.path(), false});
  }
  int install(const std::string& dataFolder, const std::string& mask = "022") const {
    return install({"--data", dataFolder}, mask);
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
  std::string build;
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

// The service is not to write a system folder: a data or program folder that is the top folder, a
// top-level folder or in one of the system's folders is refused before anything changes, as written,
// by way of "..", or where root's link at the name leads.
TEST_F(InstallPlaceTest, ASystemFolderIsRefusedBeforeAnythingChanges) {
  makeFolder(stage + "/etc", 0, 0, 0755);
  tests::support::writeFile(stage + "/etc/ld.so.preload", "canary\n");
  makeFolder(stage + "/srv", 0, 0, 0755);
  fs::create_directory_symlink("../etc", stage + "/srv/etc-link");
  const std::string system =
      " is the top folder, a top-level folder or in a system folder (/etc, /usr, /boot, /root, /proc, /sys, /dev, "
      "/run), which the service is not to write; choose one such as /srv/korvan. Nothing was changed.";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--data", "/etc"}, "the data folder /etc"},
      {{"--data", "/srv"}, "the data folder /srv"},
      {{"--data", "/"}, "the data folder /"},
      {{"--data", "/srv/x/../../etc"}, "the data folder /srv/x/../../etc (that is /etc)"},
      {{"--data", "/srv/etc-link"}, "the data folder /srv/etc-link (that is /etc)"},
      {{"--prefix", "/usr/local"}, "the program folder /usr/local"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(arguments[1]);
    const auto before = snapshot();
    EXPECT_EQ(install(arguments), 1) << log();
    EXPECT_EQ(changedSince(before), "") << log();
    EXPECT_TRUE(contains(log(), "install.sh: " + reason + system)) << log();
  }
}

// The program folder's korvan.ini names the data folder the service runs: a second install with
// another data folder over the same program folder makes it name the new one, the rest of the file
// as it was, and says so; the kept unit of the first install does not let the service write the new
// folder, so the drop-in does. A kept unit that starts another program folder's service is refused.
TEST_F(InstallPlaceTest, ASecondInstallWithAnotherDataFolderMakesTheServiceRunIt) {
  ASSERT_EQ(install("/srv/korvan"), 0) << log();
  const std::string settings = stage + "/opt/korvan/korvan.ini";
  tests::support::writeFile(settings,
                            "; the dealer's\r\n[System]\r\nCODE=/opt/korvan/start.sh\r\n path = \\srv\\korvan\r\n"
                            "[OTHER]\r\nPATH=/x\r\n");
  ASSERT_EQ(install("/srv/korvan2"), 0) << log();
  EXPECT_EQ(read(settings),
            "; the dealer's\r\n[System]\r\nCODE=/opt/korvan/start.sh\r\nPATH=/srv/korvan2\r\n[OTHER]\r\nPATH=/x\r\n");
  EXPECT_TRUE(contains(log(), "note: [SYSTEM] PATH in " + settings + " was /srv/korvan, now /srv/korvan2")) << log();
  struct stat st {};
  ASSERT_EQ(::lstat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  const std::string dropIn = read(stage + "/etc/systemd/system/korvan.service.d/folders.conf");
  EXPECT_TRUE(contains(dropIn, "\nReadWritePaths=/srv/korvan2 ")) << dropIn;

  // Over another program folder the kept unit would still start the first one, and so its data folder:
  // refused before anything changes.
  const auto before = snapshot();
  EXPECT_EQ(install({"--prefix", "/opt/korvan3", "--data", "/srv/korvan3"}), 1) << log();
  EXPECT_EQ(changedSince(before), "") << log();
  EXPECT_TRUE(contains(log(),
                       "starts /opt/korvan/korvan, not /opt/korvan3/korvan: the service would not run the jobs "
                       "of /srv/korvan3. Remove the unit"))
      << log();
}

// Root's link at the data folder's name leads to the office's folder: that folder is the data folder,
// named in the unit and the settings, and its group is the service's (the group of the folder, not of
// the link).
TEST_F(InstallPlaceTest, AFolderBehindRootsLinkIsTheDataFolderWithItsOwnGroup) {
  const struct group* users = ::getgrnam("users");
  ASSERT_NE(users, nullptr) << "Debian's group users";
  makeFolder(stage + "/srv/office", 0, users->gr_gid, 02775);
  fs::create_directory_symlink("office", stage + "/srv/korvan");
  ASSERT_EQ(install("/srv/korvan"), 0) << log();
  const std::string unit = read(stage + "/etc/systemd/system/korvan.service");
  EXPECT_TRUE(contains(unit, "\nGroup=users\n")) << unit;
  EXPECT_TRUE(contains(unit, "\nReadWritePaths=/srv/office /opt/korvan/korvan.run -/run/lock/korvan\n")) << unit;
  EXPECT_EQ(read(stage + "/opt/korvan/korvan.ini"), "[SYSTEM]\r\nPATH=/srv/office\r\n");
  EXPECT_TRUE(contains(read(stage + "/srv/office/korvan.ini"), "\r\nPATH=/srv/office\r\n"));
  EXPECT_TRUE(fs::is_symlink(stage + "/srv/korvan"));
  struct stat st {};
  ASSERT_EQ(::lstat((stage + "/srv/office").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, users->gr_gid);
  EXPECT_EQ(st.st_mode & 07777, 03775u);
}

// The member's side of the race, in the sticky EXTRA: it exchanges the name of its data folder with
// its own link to a root folder (renameat2 with RENAME_EXCHANGE). "once": right after the install's
// check (the check's wrapper makes the file "checked" and waits for "swapped"); "flurry": that, then
// on and on until the folder is root's; "blind": on and on from the start. It ends at the file "stop".
const char* const kExchanger = R"(
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
extra, race, mode = sys.argv[1:4]
a, b = (extra + "/korvan").encode(), (extra + "/korvan.lnk").encode()
swap = lambda: libc.renameat2(-100, a, -100, b, 2) == 0
stop = lambda: os.path.exists(race + "/stop")
end = time.monotonic() + 300
while not stop() and time.monotonic() < end:
    if mode == "blind":
        swap()
    elif os.path.exists(race + "/checked"):
        swap()
        open(race + "/swapped", "w").close()
        while mode == "flurry" and not stop() and swap():
            pass
        break
    else:
        time.sleep(0.001)
)";

// The office application's standard layout (program folder = data folder = <DAT1>/EXTRA/korvan, EXTRA
// root's, the group's to write and sticky); the data folder there is a member's, who exchanges its
// name for a link to a root folder right after the install's check, or blindly all along. Every
// install either completes with the data folder root's at its name, or stops naming that name; the
// root folder stays as it was every time. Once the folder is root's, the member can no longer rename it.
TEST_F(InstallPlaceTest, AMemberExchangingTheDataFoldersNameChangesNothingOutsideIt) {
  const std::string extra = stage + "/share/EXTRA";
  const std::string data = extra + "/korvan";
  const std::string race = folder.path() + "/race";
  const std::string canary = folder.path() + "/canary";
  makeFolder(extra, 0, group, 03775);
  makeFolder(race, member, group, 0755);
  makeFolder(canary, 0, 0, 0755);
  tests::support::writeFile(canary + "/passwd", "root\n");
  ASSERT_TRUE(tests::support::shellAsUser(
      member, group, "mkdir korvan && chmod 2775 korvan && ln -s " + canary + " korvan.lnk", extra));
  // The programs as small scripts, korvan a wrapper of the real one that tells the member when the
  // check has answered and waits until it has acted (at most ten seconds).
  fs::rename(build + "/service/korvan", build + "/service/korvan.real");
  tests::support::writeFile(
      build + "/service/korvan",
      "#!/bin/sh\n\"$0.real\" \"$@\"\nstatus=$?\nif [ \"$1\" = --check-folder ] && [ -e " + race +
          "/hook ]; then\n  : > " + race + "/checked\n  n=0\n  while [ ! -e " + race +
          "/swapped ] && [ $n -lt 2000 ]; do sleep 0.005; n=$((n + 1)); done\nfi\nexit $status\n");
  tests::support::writeFile(build + "/tool/telmic", "#!/bin/sh\n");
  for (const std::string& program : {build + "/service/korvan", build + "/tool/telmic"}) {
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  }
  auto canaryState = [&] {
    struct stat st {};
    ::lstat(canary.c_str(), &st);
    std::string state = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" + std::to_string(st.st_mode);
    for (const auto& entry : fs::directory_iterator(canary)) state += " " + entry.path().filename().string();
    return state + " " + read(canary + "/passwd");
  };
  const std::string canaryBefore = canaryState();

  int completed = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string mode = round < 20 ? (round % 2 == 0 ? "once" : "flurry") : "blind";
    SCOPED_TRACE(mode + " " + std::to_string(round));
    for (const char* name : {"checked", "swapped", "stop", "hook"}) fs::remove(race + "/" + name);
    if (mode != "blind") tests::support::writeFile(race + "/hook", "");
    auto racer = platform::process::Child::start(
        {"setpriv", "--reuid=" + std::to_string(member), "--regid=" + std::to_string(group), "--clear-groups",
         "/usr/bin/python3", "-c", kExchanger, extra, race, mode},
        {extra});
    ASSERT_TRUE(racer.started());
    const int installed = install({"--prefix", "/share/EXTRA/korvan", "--data", "/share/EXTRA/korvan"});
    tests::support::writeFile(race + "/stop", "");
    ASSERT_TRUE(racer.waitFor(std::chrono::seconds(60)));

    EXPECT_EQ(canaryState(), canaryBefore) << log();
    struct stat st {};
    ASSERT_EQ(::lstat(data.c_str(), &st), 0);
    if (installed == 0) {
      ++completed;
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 03775u);
      EXPECT_TRUE(fs::exists(data + "/sys/telmic"));
    } else {
      EXPECT_TRUE(contains(log(), "install.sh: " + data) || contains(log(), "korvan: " + data + " cannot be used"))
          << log();
      EXPECT_FALSE(contains(log(), "korvan: installed.")) << log();
    }
    if (mode == "once") {
      EXPECT_NE(installed, 0) << "a link at the name is no folder to take over\n" << log();
    }

    // Back to the member's folder at the name, for the next round.
    if (S_ISLNK(st.st_mode)) {
      ASSERT_EQ(::renameat2(AT_FDCWD, data.c_str(), AT_FDCWD, (extra + "/korvan.lnk").c_str(), RENAME_EXCHANGE), 0);
    }
    ASSERT_EQ(::lchown(data.c_str(), member, group), 0);
    ASSERT_EQ(::chmod(data.c_str(), 02775), 0);
  }
  RecordProperty("completed", completed);

  ASSERT_EQ(install({"--prefix", "/share/EXTRA/korvan", "--data", "/share/EXTRA/korvan"}), 0) << log();
  EXPECT_FALSE(tests::support::shellAsUser(member, group, "mv korvan korvan.old", extra));
  EXPECT_EQ(canaryState(), canaryBefore);
}

}  // namespace
