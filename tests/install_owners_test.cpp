// What root or the service runs stays out of reach of the data folder's group: the install command,
// run as root (staging below a temporary root, so the host's users and units stay as they are), is
// checked by another account of that group, a process of its own under setpriv with an unused user
// id: it can neither change nor rename away the tool, its folder, the program copy, the Ghostscript
// folder or the program folder, and can still write job files, tables and files of its own. The
// service, run as a user of the group like the unit's korvan, still takes that account's job files and
// writes its settings in the sticky data folder. Run again on an installation with the modes of an
// earlier version, the command mends them.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/process/process.h"
#include "service/scan_test_support.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using tests::support::runCommand;
using tests::support::sourceFile;
using tests::support::waitUntil;

std::string read(const std::string& path) { return tests::support::readFile(path); }
void write(const std::string& path, const std::string& text) { tests::support::writeFile(path, text); }
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A user id and a group id that no account of this host has, below the given ones.
uid_t unusedUser(uid_t below) {
  uid_t uid = below - 1;
  while (::getpwuid(uid) != nullptr) --uid;
  return uid;
}
gid_t unusedGroup(gid_t below) {
  gid_t gid = below - 1;
  while (::getgrgid(gid) != nullptr) --gid;
  return gid;
}

// What another account of the group tries, through the shell in the data folder.
struct Attempt {
  const char* what;
  const char* command;
};

// Each of these must fail for the group's accounts.
const std::vector<Attempt> kForbidden = {
    {"overwrite the tool", "echo x > sys/telmic"},
    {"rename the tool", "mv -f sys/telmic sys/telmic.old"},
    {"put another tool in its place", "echo x > mine && mv -f mine sys/telmic"},
    {"add a library beside the tool", "echo x > sys/telmic.so"},
    {"rename the tool's folder", "mv sys sys.old"},
    {"remove the tool's folder", "rm -rf sys"},
    {"overwrite the program copy", "echo x > korvan"},
    {"rename the program copy", "mv -f korvan korvan.old"},
    {"put another program copy in its place", "echo x > mine && mv -f mine korvan"},
    {"put a Ghostscript in", "echo x > pdf/gs"},
    {"rename the Ghostscript folder", "mv pdf pdf.old"},
    {"overwrite the service program", "echo x > ../../opt/korvan/korvan"},
    {"change where the data folder is", "echo PATH=/tmp >> ../../opt/korvan/korvan.ini"},
    {"put a file in the program folder", "echo x > ../../opt/korvan/mine"},
};

// Each of these the office's accounts do, and still may.
const std::vector<Attempt> kAllowed = {
    {"write a job file", "printf '@@ BTR Reminder\\r\\nDear customer,\\r\\n' > tmp/M0002"},
    {"write a table", "echo x > dat/office.dbf && echo y >> dat/office.dbf"},
    {"keep a file of its own in the data folder", "echo x > mine && mv -f mine mine.txt && rm mine.txt"},
};

class InstallOwnersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      KORVAN_MISSING_PEER("root, to install as root and to act as other accounts with setpriv");
    }
    if (!tests::support::haveProgram("setpriv")) {
      KORVAN_MISSING_PEER("setpriv (Debian package util-linux)");
    }
    fs::permissions(folder.path(), fs::perms(0755));
    src = folder.path() + "/src";
    build = src + "/build";
    stage = folder.path() + "/stage";
    prefix = stage + "/opt/korvan";
    data = stage + "/srv/korvan";
    tests::support::copyInstallCommand(src);
    group = unusedGroup(65000);
    member = unusedUser(65000);
    serviceUser = unusedUser(member);
    // The office application's data folder, there before the install: the group's.
    fs::create_directories(data);
    ASSERT_EQ(::chown(data.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(data.c_str(), 02775), 0);
  }

  // The install command as root, staged below the temporary root; its exit code (output in install.log).
  int install() const {
    return platform::process::run({"/bin/sh", "-c", "exec env DESTDIR=\"$1\" bash \"$2\" --build \"$3\" >>\"$4\" 2>&1",
                                   "sh", stage, src + "/scripts/install.sh", build, installLog()},
                                  {folder.path(), false});
  }
  std::string installLog() const { return folder.path() + "/install.log"; }

  // A command line run by another account whose group is the data folder's, in the data folder.
  bool asMember(const std::string& command) const {
    return runCommand({"setpriv", "--reuid=" + std::to_string(member), "--regid=" + std::to_string(group),
                       "--clear-groups", "/bin/sh", "-c", command},
                      data)
               .exitCode == 0;
  }

  void expectTheGroupCannotReachWhatRootRuns() const {
    for (const Attempt& attempt : kForbidden) {
      EXPECT_FALSE(asMember(attempt.command)) << "the group's account could " << attempt.what;
    }
    for (const Attempt& attempt : kAllowed) {
      EXPECT_TRUE(asMember(attempt.command)) << "the group's account could not " << attempt.what;
    }
    for (const char* program : {"opt/korvan/korvan", "srv/korvan/korvan", "srv/korvan/sys/telmic"}) {
      const struct stat st = statOf(stage + "/" + program);
      EXPECT_EQ(st.st_uid, 0u) << program;
      EXPECT_EQ(st.st_mode & 07777, 0755u) << program;
    }
    EXPECT_EQ(read(stage + "/srv/korvan/sys/telmic"), read(build + "/tool/telmic"));
    EXPECT_EQ(read(stage + "/srv/korvan/korvan"), read(build + "/service/korvan"));
    for (const char* dir : {"opt/korvan", "srv/korvan/sys", "srv/korvan/pdf"}) {
      const struct stat st = statOf(stage + "/" + dir);
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
      EXPECT_EQ(st.st_uid, 0u) << dir;
      EXPECT_EQ(st.st_mode & 022, 0u) << dir;
    }
    const struct stat dataFolder = statOf(data);
    EXPECT_EQ(dataFolder.st_uid, 0u);
    EXPECT_EQ(dataFolder.st_gid, group);
    EXPECT_EQ(dataFolder.st_mode & 07777, 03775u);
  }

  tests::support::TestFolder folder;
  std::string src;
  std::string build;
  std::string stage;
  std::string prefix;
  std::string data;
  gid_t group = 0;
  uid_t member = 0;
  uid_t serviceUser = 0;
};

TEST_F(InstallOwnersTest, TheGroupCannotChangeWhatTheServiceRunsAndTheServiceStillWorks) {
  ASSERT_EQ(install(), 0) << read(installLog());
  expectTheGroupCannotReachWhatRootRuns();

  // The service as a user of the group, as the unit runs it: the settings point at this folder, the
  // settings file and the marker beside the program are that user's (the install command gives them
  // to korvan on the host), the start-up command is root's.
  const std::string ran = data + "/dat/code.log";
  write(prefix + "/korvan.ini", "[SYSTEM]\r\nPATH=" + data + "\r\nCODE=echo ran > " + ran + "\r\n");
  ASSERT_TRUE(platform::ini::writeValue(data + "/korvan.ini", "SYSTEM", "PATH", data));
  for (const std::string& file : {data + "/korvan.ini", prefix + "/korvan.run"}) {
    ASSERT_EQ(::chown(file.c_str(), serviceUser, group), 0) << file;
  }
  const std::string locks = folder.path() + "/locks";
  fs::create_directories(locks);
  ASSERT_EQ(::chown(locks.c_str(), serviceUser, group), 0);
  ::setenv("KORVAN_LOCKDIR", locks.c_str(), 1);
  ::setenv("KORVAN_STOP_COMMAND", ("echo stop >> " + folder.path() + "/stop.log").c_str(), 1);
  ::setenv("CUPS_SERVER", (folder.path() + "/no-spooler.sock").c_str(), 1);
  ::unsetenv("KORVAN_FAKE_CLOCK");
  const std::string errors = folder.path() + "/stderr.log";
  auto service = platform::process::Child::start(
      {"/bin/sh", "-c", "exec setpriv --reuid=\"$2\" --regid=\"$3\" --clear-groups \"$0\" 2>>\"$1\"",
       prefix + "/korvan", errors, std::to_string(serviceUser), std::to_string(group)},
      {folder.path(), false});
  ASSERT_TRUE(service.started());
  // Started, with its start counter written: its settings writer renamed a new korvan.ini over its own.
  ASSERT_TRUE(waitUntil([&] {
    return contains(read(data + "/korvan.log"), "START 2.09") &&
           platform::ini::readValue(data + "/korvan.ini", "ERROR", "ZAHL") == "1";
  })) << read(data + "/korvan.deb")
      << read(errors);
  EXPECT_EQ(read(ran), "ran\n");
  EXPECT_EQ(statOf(data + "/korvan.ini").st_uid, serviceUser);

  // The job files of the group's account: a fax entered into the journal, a mail without address kept.
  ASSERT_TRUE(asMember("printf '@@ NMR 0711 9\\r\\nHello\\r\\n' > tmp/F0009"));
  ASSERT_TRUE(asMember("printf '@@ BTR Reminder\\r\\nDear customer,\\r\\n' > tmp/M0003"));
  ASSERT_TRUE(waitUntil([&] { return !fs::exists(data + "/tmp/F0009") && fs::exists(data + "/tmp/M0003.bad"); }))
      << read(data + "/korvan.deb");
  EXPECT_TRUE(contains(read(data + "/korvan.log"), " ERROR ADRESSE M0003.bad\r\n")) << read(data + "/korvan.log");
  std::vector<std::string> journals;
  for (const auto& entry : fs::directory_iterator(data + "/dat")) {
    if (entry.path().filename().string().starts_with("buch") && entry.path().extension() == ".dbf") {
      journals.push_back(entry.path());
    }
  }
  ASSERT_EQ(journals.size(), 1u);
  const auto records = service::testing::journalRecords(journals[0]);
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
  EXPECT_TRUE(contains(records[1], "|0711 9|F0009|")) << records[1];

  ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
  ASSERT_TRUE(service.waitFor(std::chrono::seconds(60)));
  EXPECT_EQ(service.exitCode(), 0) << read(errors);
  EXPECT_TRUE(read(data + "/korvan.log").ends_with(" EXIT\r\n")) << read(data + "/korvan.log");
  expectTheGroupCannotReachWhatRootRuns();
}

// An installation with the modes an earlier version left (the data folder and sys writable by the
// group, the data folder not sticky and a member's) has been reached by the group: the tool and the
// program copy replaced, a library put beside the tool. The install command, run again, puts the
// programs back, makes every folder and file of them root's and not the group's, says which files in
// them were others', and the group's account is out again.
TEST_F(InstallOwnersTest, RunningItAgainMendsTheModesOfAnEarlierVersion) {
  ASSERT_EQ(install(), 0) << read(installLog());
  ASSERT_EQ(::chown(data.c_str(), member, group), 0);
  for (const char* dir : {"", "/sys", "/pdf"}) {
    ASSERT_EQ(::chmod((data + dir).c_str(), 02775), 0) << dir;
  }
  ASSERT_EQ(::chmod(prefix.c_str(), 0775), 0);
  ASSERT_EQ(::chmod((prefix + "/korvan.ini").c_str(), 0664), 0);
  ASSERT_EQ(::chown((prefix + "/korvan.ini").c_str(), 0, group), 0);
  ASSERT_TRUE(asMember("printf '#!/bin/sh\\n' > mine && chmod 755 mine && mv -f mine sys/telmic")) << "the old hole";
  ASSERT_TRUE(asMember("cp sys/telmic mine && mv -f mine korvan"));
  ASSERT_TRUE(asMember("echo x > sys/telmic.so"));
  ASSERT_EQ(statOf(data + "/sys/telmic").st_uid, member);

  ASSERT_EQ(install(), 0) << read(installLog());
  EXPECT_TRUE(
      contains(read(installLog()), "note: " + data + "/sys/telmic.so belonged to user " + std::to_string(member)))
      << read(installLog());
  EXPECT_FALSE(fs::exists(data + "/sys/telmic.so")) << "a library of the member's is not made root's";
  EXPECT_EQ(statOf(prefix + "/korvan.ini").st_mode & 07777, 0644u);
  EXPECT_EQ(statOf(prefix + "/korvan.ini").st_uid, 0u);
  expectTheGroupCannotReachWhatRootRuns();
}

// The owner, group, mode and bytes of every file directly in a folder, to see that nothing there changed.
std::map<std::string, std::string> filesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    files[entry.path().string()] = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
                                   std::to_string(st.st_mode) + ":" +
                                   (S_ISREG(st.st_mode) ? read(entry.path().string()) : std::string());
  }
  return files;
}

// The group's account swapping names in the data folder while the install runs, with renameat2's
// exchange: a file of its own for a link to a root's file, a marker for a hard link to another
// member's file, a library in sys for a link. It stops at the file "stop" or after a minute.
const char* const kSwapper = R"(
import ctypes, os, time
libc = ctypes.CDLL(None, use_errno=True)
pairs = [(b"korvan.deb", b"swap.lnk"), (b"korvan.run", b"swap.hard"), (b"sys/lib.so", b"sys/lib.lnk")]
end = time.monotonic() + 60
while time.monotonic() < end and not os.path.exists("stop"):
    for a, b in pairs:
        libc.renameat2(-100, a, -100, b, 2)
)";

// An installation with the modes an earlier version left, where the group's account has planted links
// and hard links at the names of the programs and of the service's files, and swaps names while the
// install command runs again: nothing is written, chowned or chmodded through them (the files outside
// the data folder stay as they were, a dangling link's target is not made), each is replaced and
// named, and nothing in sys is the member's or writable by others.
TEST_F(InstallOwnersTest, LinksAndSwapsOfTheGroupAreReplacedNeverFollowed) {
  ASSERT_EQ(install(), 0) << read(installLog());
  ASSERT_EQ(::chown(data.c_str(), member, group), 0);
  for (const char* dir : {"", "/sys", "/pdf"}) {
    ASSERT_EQ(::chmod((data + dir).c_str(), 02775), 0) << dir;
  }
  // Outside the data folder: root's files in the staged /etc, and the office's share, where another
  // account of the group keeps a file that the member may write, and so link.
  const std::string etc = stage + "/etc";
  write(etc + "/ld.so.preload", "canary\n");
  ASSERT_EQ(::chmod((etc + "/ld.so.preload").c_str(), 0644), 0);
  write(etc + "/office.conf", "shared\n");
  ASSERT_EQ(::chown((etc + "/office.conf").c_str(), 0, group), 0);
  ASSERT_EQ(::chmod((etc + "/office.conf").c_str(), 0660), 0);
  const std::string office = folder.path() + "/office";
  fs::create_directories(office);
  ASSERT_EQ(::chown(office.c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(office.c_str(), 03770), 0);
  const uid_t other = unusedUser(serviceUser);
  ASSERT_EQ(runCommand({"setpriv", "--reuid=" + std::to_string(other), "--regid=" + std::to_string(group),
                        "--clear-groups", "/bin/sh", "-c", "umask 007 && echo other > other.dbf"},
                       office)
                .exitCode,
            0);

  const std::string plant =
      "rm -f korvan.ini && ln -s ../../etc/korvan.conf korvan.ini"  // dangling
      " && cp sys/telmic " +
      office + "/telmic && rm -f sys/telmic && ln -s " + office +
      "/telmic sys/telmic"
      " && ln " +
      office +
      "/other.dbf korvan.off && echo x > sys/telmic.so"
      " && echo log > korvan.deb && ln -s ../../etc/ld.so.preload swap.lnk"
      " && echo run > korvan.run && ln ../../etc/office.conf swap.hard"
      " && echo lib > sys/lib.so && ln -s ../../../etc/ld.so.preload sys/lib.lnk";
  ASSERT_TRUE(asMember(plant));
  const auto outsideBefore = filesIn(etc);
  const auto officeBefore = filesIn(office);
  auto swapper = platform::process::Child::start(
      {"setpriv", "--reuid=" + std::to_string(member), "--regid=" + std::to_string(group), "--clear-groups",
       "/usr/bin/python3", "-c", kSwapper},
      {data});
  ASSERT_TRUE(swapper.started());
  const int installed = install();
  write(data + "/stop", "");
  ASSERT_TRUE(swapper.waitFor(std::chrono::seconds(90)));
  EXPECT_EQ(swapper.exitCode(), 0);
  ASSERT_EQ(installed, 0) << read(installLog());

  const std::string log = read(installLog());
  EXPECT_EQ(filesIn(etc), outsideBefore) << log;
  EXPECT_EQ(filesIn(office), officeBefore) << log;
  EXPECT_FALSE(fs::exists(etc + "/korvan.conf"));
  for (const std::string& note : {"note: " + data + "/korvan.ini was a symbolic link to ../../etc/korvan.conf",
                                  "note: " + data + "/sys/telmic was a symbolic link to " + office + "/telmic",
                                  "note: " + data + "/korvan.off had other names (a hard link)",
                                  "note: " + data + "/sys/telmic.so belonged to user " + std::to_string(member)}) {
    EXPECT_TRUE(contains(log, note)) << note << "\n" << log;
  }
  // The service's files are files of their own now, none the member's; the settings are the sample's.
  // A swapped name may be gone: a link that the swapper had put there last was removed.
  for (const std::string name : {"korvan.ini", "korvan.off", "korvan.deb", "korvan.run"}) {
    struct stat st {};
    if (::lstat((data + "/" + name).c_str(), &st) != 0) {
      EXPECT_TRUE(name == "korvan.deb" || name == "korvan.run") << name;
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_nlink, 1u) << name;
    EXPECT_EQ(st.st_uid, 0u) << name;
  }
  EXPECT_TRUE(contains(read(data + "/korvan.ini"), "\r\n[SYSTEM]\r\n"));
  for (const auto& entry : fs::recursive_directory_iterator(data + "/sys")) {
    const struct stat st = statOf(entry.path());
    EXPECT_FALSE(S_ISLNK(st.st_mode)) << entry.path();
    EXPECT_EQ(st.st_uid, 0u) << entry.path();
    EXPECT_EQ(st.st_mode & 022, 0u) << entry.path();
    if (!S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_nlink, 1u) << entry.path();
    }
  }
  expectTheGroupCannotReachWhatRootRuns();
}

// The one folder a run moved things aside to, in the given folder: only the installing user's.
std::string asideFolder(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(".korvan-aside.")) found.push_back(entry.path());
  }
  EXPECT_EQ(found.size(), 1u) << dir;
  if (found.size() != 1) return dir + "/.korvan-aside.none";
  const struct stat st = statOf(found[0]);
  EXPECT_EQ(st.st_uid, 0u) << found[0];
  EXPECT_EQ(st.st_mode & 0777, 0700u) << found[0];
  return found[0];
}

// The group's account holding files open for writing across an install: it opens them, says so with
// the file tmp/held.ready, waits for tmp/held.go and then writes a script of its own through each.
const char* const kHolder = R"(
import os, sys, time
fds = [os.open(path, os.O_WRONLY) for path in sys.argv[1:]]
open("tmp/held.ready", "w").close()
end = time.monotonic() + 120
while not os.path.exists("tmp/held.go") and time.monotonic() < end:
    time.sleep(0.01)
for fd in fds:
    os.ftruncate(fd, 0)
    os.write(fd, b"#!/bin/sh\necho member\n")
)";

// An earlier version or a hand left the tool, Ghostscript and the program folder's settings writable by
// the group, and a member holds each open for writing while the install runs. The install moves each
// aside into a folder only root may enter and puts a new file in its place (the tool and the settings
// with the data folder only) or none (Ghostscript, which it does not provide): what the member writes
// afterwards lands only in what was moved aside.
TEST_F(InstallOwnersTest, HeldDescriptorsWriteOnlyIntoWhatWasMovedAside) {
  ASSERT_EQ(install(), 0) << read(installLog());
  for (const char* dir : {"/sys", "/pdf"}) {
    ASSERT_EQ(::chmod((data + dir).c_str(), 02775), 0) << dir;
  }
  write(data + "/pdf/gs", "#!/bin/sh\nexec /usr/bin/gs \"$@\"\n");
  struct Held {
    std::string path;  // as the member names it from the data folder
    std::string file;
    std::string aside;
  };
  const std::vector<Held> cases = {{"sys/telmic", data + "/sys/telmic", "sys/telmic"},
                                   {"pdf/gs", data + "/pdf/gs", "pdf/gs"},
                                   {"../../opt/korvan/korvan.ini", prefix + "/korvan.ini", "korvan.ini"}};
  for (const Held& c : cases) {
    ASSERT_EQ(::chown(c.file.c_str(), 0, group), 0) << c.file;
    ASSERT_EQ(::chmod(c.file.c_str(), c.aside == "korvan.ini" ? 0664 : 0775), 0) << c.file;
  }
  std::vector<std::string> argv = {"setpriv",
                                   "--reuid=" + std::to_string(member),
                                   "--regid=" + std::to_string(group),
                                   "--clear-groups",
                                   "/usr/bin/python3",
                                   "-c",
                                   kHolder};
  for (const Held& c : cases) argv.push_back(c.path);
  auto holder = platform::process::Child::start(argv, {data});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(waitUntil([&] { return fs::exists(data + "/tmp/held.ready"); }));

  const int installed = install();
  write(data + "/tmp/held.go", "");
  ASSERT_TRUE(holder.waitFor(std::chrono::seconds(150)));
  EXPECT_EQ(holder.exitCode(), 0);
  ASSERT_EQ(installed, 0) << read(installLog());

  const std::string log = read(installLog());
  const std::string written = "#!/bin/sh\necho member\n";
  for (const Held& c : cases) {
    const std::string aside = asideFolder(c.aside == "korvan.ini" ? prefix : data) + "/" + c.aside;
    const std::string mode = c.aside == "korvan.ini" ? "0664" : "0775";
    EXPECT_TRUE(contains(log, "note: " + c.file + " was writable by others than its owner (mode " + mode +
                                  "); it is moved aside to " + aside))
        << c.file << "\n"
        << log;
    EXPECT_EQ(read(aside), written) << aside;
    EXPECT_FALSE(asMember("cat " + aside)) << aside;
  }
  EXPECT_EQ(read(data + "/sys/telmic"), read(build + "/tool/telmic"));
  EXPECT_FALSE(fs::exists(data + "/pdf/gs"));
  EXPECT_EQ(read(prefix + "/korvan.ini"), "[SYSTEM]\r\nPATH=/srv/korvan\r\n");
  expectTheGroupCannotReachWhatRootRuns();
}

// A member's plants at the names of the data folder's folders, there before the first install (the
// office's data folder is the group's): each is named, a link or a file moved aside and a folder made,
// another's folder made root's; nothing is done through a link; the group's folders keep what is in
// them; a library beside the tool and a Ghostscript of the member's are moved aside, not taken.
TEST_F(InstallOwnersTest, PlantsAtTheFoldersNamesAreReplacedAndNamed) {
  const std::string canary = folder.path() + "/canary";
  fs::create_directories(canary);
  write(canary + "/root.txt", "root's\n");
  const auto canaryBefore = filesIn(canary);
  const std::string ofMember = " belonged to user " + std::to_string(member);
  const std::string folderOfMember = " was a directory of user " + std::to_string(member);
  struct Plant {
    std::string name, plant, note;
  };
  const std::vector<Plant> plants = {
      {"dms", "ln -s ../nowhere dms", " was a symbolic link to ../nowhere"},
      {"PIC", "ln -s ../nowhere PIC", " was a symbolic link to ../nowhere"},
      {"dat", "ln -s " + canary + " dat", " was a symbolic link to " + canary},
      {"pdf", "ln -s " + canary + " pdf", " was a symbolic link to " + canary},
      {"FAX", "echo x > FAX", ofMember},
      {"zip", "echo x > zip", ofMember},
      {"tmp", "mkdir tmp && echo job > tmp/F0001", folderOfMember},
      {"xls", "mkdir xls", folderOfMember},
      {"sys", "mkdir sys && echo x > sys/telmic.so && echo y > sys/gs", folderOfMember},
  };
  for (const Plant& p : plants) ASSERT_TRUE(asMember(p.plant)) << p.plant;

  ASSERT_EQ(install(), 0) << read(installLog());
  const std::string log = read(installLog());
  for (const Plant& p : plants) {
    EXPECT_TRUE(contains(log, "note: " + data + "/" + p.name + p.note)) << p.name << "\n" << log;
    const struct stat st = statOf(data + "/" + p.name);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << p.name;
    EXPECT_EQ(st.st_uid, 0u) << p.name;
    const bool programs = p.name == "sys" || p.name == "pdf";
    EXPECT_EQ(st.st_mode & 07777, programs ? 02755u : 02775u) << p.name;
  }
  EXPECT_EQ(filesIn(canary), canaryBefore);
  EXPECT_EQ(statOf(canary).st_mode & 07777, 0755u);
  EXPECT_EQ(read(data + "/tmp/F0001"), "job\n");
  EXPECT_EQ(statOf(data + "/tmp/F0001").st_uid, member);
  const std::string aside = asideFolder(data);
  for (const char* name : {"sys/telmic.so", "sys/gs"}) {
    EXPECT_FALSE(fs::exists(data + "/" + name)) << name;
    EXPECT_EQ(read(aside + "/" + name), name == std::string("sys/gs") ? "y\n" : "x\n") << name;
  }
  expectTheGroupCannotReachWhatRootRuns();
}

// The group's account keeps taking the tool's folder (given to it, as an earlier version may have
// left it) and the marker korvan.run away and putting folders of its own there while the install runs,
// time and again: each run completes or stops naming the name, a completed run leaves the tool root's
// with the build's bytes, and the run after the account stops completes.
const char* const kRacer = R"(
import ctypes, os, time
libc = ctypes.CDLL(None, use_errno=True)
n = 0
end = time.monotonic() + 60
while time.monotonic() < end and not os.path.exists("tmp/race.stop"):
    n += 1
    for step in (lambda: os.rename("sys", "sys.%d.%d" % (os.getpid(), n)), lambda: os.mkdir("sys"),
                 lambda: open("sys/telmic", "w").write("#!/bin/sh\necho member\n"),
                 lambda: os.mkdir("run.d"), lambda: os.rename("run.d", "korvan.run")):
        try:
            step()
        except OSError:
            pass
    libc.renameat2(-100, b"korvan.run", -100, b"run.d", 2)
)";

TEST_F(InstallOwnersTest, ARacingMemberNeverLeavesTheInstallHalfDone) {
  ASSERT_EQ(install(), 0) << read(installLog());
  auto expectTheTool = [&] {
    const struct stat st = statOf(data + "/sys");
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 022, 0u);
    const struct stat tool = statOf(data + "/sys/telmic");
    EXPECT_EQ(tool.st_uid, 0u);
    EXPECT_EQ(tool.st_mode & 07777, 0755u);
    EXPECT_EQ(read(data + "/sys/telmic"), read(build + "/tool/telmic"));
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::chown((data + "/sys").c_str(), member, group), 0);
    ASSERT_TRUE(asMember("echo run > korvan.run.new && mv -f korvan.run.new korvan.run || true"));
    ::remove((data + "/tmp/race.stop").c_str());
    auto racer = platform::process::Child::start(
        {"setpriv", "--reuid=" + std::to_string(member), "--regid=" + std::to_string(group), "--clear-groups",
         "/usr/bin/python3", "-c", kRacer},
        {data});
    ASSERT_TRUE(racer.started());
    const std::size_t logged = read(installLog()).size();
    const int installed = install();
    write(data + "/tmp/race.stop", "");
    ASSERT_TRUE(racer.waitFor(std::chrono::seconds(90)));
    const std::string log = read(installLog()).substr(logged);
    if (installed == 0) {
      expectTheTool();
    } else {
      EXPECT_TRUE(contains(log, "install.sh: " + data + "/sys: ") ||
                  contains(log, "install.sh: " + data + "/korvan.run: "))
          << log;
    }
  }
  ASSERT_EQ(install(), 0) << read(installLog());
  expectTheTool();
  EXPECT_FALSE(fs::is_directory(data + "/korvan.run"));
  expectTheGroupCannotReachWhatRootRuns();
}

}  // namespace
