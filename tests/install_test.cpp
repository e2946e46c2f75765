// The install command as an administrator runs it, into a temporary root, and the installed service
// started from there: the documented example job file entered, a mail job file without address kept
// with its log line, a second start refused on standard error with a status the unit does not
// restart, the unit checked by systemd-analyze, and a second install that changes nothing.
//
// Run as root, the test runs the install command and the service as the unprivileged user nobody, as
// an administrator's staging would: the command then leaves the host's users and units alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "service/scan_test_support.h"
#include "service/startup.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"
#include "tests/support/test_folder.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using service::testing::journalRecords;
using tests::support::runCommand;
using tests::support::sourceFile;
using tests::support::splitLines;
using tests::support::waitUntil;

std::string read(const std::string& path) { return tests::support::readFile(path); }
void write(const std::string& path, const std::string& text) { tests::support::writeFile(path, text); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The example job file of the job-file page: its name below the scan folder and its lines (CR LF ended).
struct ExampleJob {
  std::string name;
  std::string text;
};

ExampleJob documentedExample() {
  const std::vector<std::string> lines = splitLines(read(sourceFile("docs/job-files.md")));
  ExampleJob job;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "### Example job file") ++i;
  for (; i < lines.size() && job.name.empty(); ++i) {
    const std::size_t at = lines[i].find("`tmp/");
    if (at != std::string::npos) job.name = lines[i].substr(at + 5, lines[i].find('`', at + 5) - at - 5);
  }
  while (i < lines.size() && lines[i].empty()) ++i;
  for (; i < lines.size() && lines[i].starts_with("    "); ++i) job.text += lines[i].substr(4) + "\r\n";
  return job;
}

// A temporary root with a staged copy of what the install command reads (the script, deploy/ and the
// built programs), all owned by the user that the commands run as.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::geteuid() == 0;
    src = folder.path() + "/src";
    build = src + "/build";
    prefix = folder.path() + "/root/opt/korvan";
    data = folder.path() + "/root/srv/korvan";
    tests::support::copyInstallCommand(src);
    fs::create_directories(folder.path() + "/locks");
    if (root_) {
      ASSERT_EQ(platform::process::run({"chown", "-R", "nobody:nogroup", folder.path()}), 0);
    }
    ::setenv("KORVAN_LOCKDIR", (folder.path() + "/locks").c_str(), 1);
    ::setenv("KORVAN_STOP_COMMAND", ("echo stop >> " + folder.path() + "/stop.log").c_str(), 1);
    ::setenv("CUPS_SERVER", (folder.path() + "/no-spooler.sock").c_str(), 1);
    ::unsetenv("KORVAN_FAKE_CLOCK");
  }

  // The argument vector run as the installing user, its standard output and error appended to log.
  std::vector<std::string> as(std::vector<std::string> argv, const std::string& log) const {
    argv.insert(argv.begin(), {"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1", "sh", log});
    if (root_) argv.insert(argv.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
  }

  // The install command; its exit code (its output in install.log).
  int install(const std::vector<std::string>& arguments, const std::string& destdir = {}) const {
    std::vector<std::string> argv = {"env", "DESTDIR=" + destdir, "bash", src + "/scripts/install.sh", "--build",
                                     build};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return platform::process::run(as(argv, installLog()), {folder.path(), false});
  }
  int installHere() const { return install({"--prefix", prefix, "--data", data}); }
  std::string installLog() const { return folder.path() + "/install.log"; }

  platform::process::Child startService() const {
    return platform::process::Child::start(as({prefix + "/korvan"}, folder.path() + "/stderr.log"),
                                           {folder.path(), false});
  }
  static int waitEnd(platform::process::Child& child) {
    return child.waitFor(std::chrono::seconds(60)) ? child.exitCode() : -1;
  }

  std::string unitFile() const { return prefix + "/korvan.service"; }
  std::string dropInFile() const { return prefix + "/korvan.service.d/folders.conf"; }

  // The statuses the installed unit does not restart after.
  std::set<int> restartPrevented() const {
    std::set<int> statuses;
    for (const std::string& line : splitLines(read(unitFile()))) {
      if (line.starts_with("RestartPreventExitStatus=")) {
        std::istringstream in(line.substr(line.find('=') + 1));
        for (int status = 0; in >> status;) statuses.insert(status);
      }
    }
    return statuses;
  }

  // Every file and folder below the root with its mode and, for files, its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() + "/root")) {
      struct stat st {};
      ::lstat(entry.path().c_str(), &st);
      entries[entry.path().string()] =
          std::to_string(st.st_mode) + (entry.is_regular_file() ? ":" + read(entry.path().string()) : "");
    }
    return entries;
  }

  tests::support::TestFolder folder;
  std::string src;
  std::string build;
  std::string prefix;
  std::string data;

 private:
  bool root_ = false;
};

// The folders of the ReadWritePaths lines of a unit or drop-in, each as systemd reads it (a quoted
// entry unquoted).
std::vector<std::string> writablePaths(const std::string& unit) {
  std::vector<std::string> paths;
  for (const std::string& line : splitLines(unit)) {
    if (!line.starts_with("ReadWritePaths=")) continue;
    std::string entry;
    bool quoted = false;
    for (const char c : line.substr(line.find('=') + 1) + " ") {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ' ' && !quoted) {
        if (!entry.empty()) paths.push_back(entry);
        entry.clear();
      } else {
        entry += c;
      }
    }
  }
  return paths;
}

TEST_F(InstallTest, StagedBelowDestdirEveryFileNamesTheFinalFolders) {
  const std::string stage = folder.path() + "/stage";
  ASSERT_EQ(install({}, stage), 0) << read(installLog());
  for (const char* program : {"opt/korvan/korvan", "srv/korvan/korvan", "srv/korvan/sys/telmic"}) {
    EXPECT_EQ(::access((stage + "/" + program).c_str(), X_OK), 0) << program;
  }
  for (const char* sub : {"tmp", "dat", "FAX", "pdf", "PIC", "zip", "xls", "dms"}) {
    EXPECT_TRUE(fs::is_directory(stage + "/srv/korvan/" + sub)) << sub;
  }
  EXPECT_TRUE(fs::exists(stage + "/opt/korvan/korvan.run"));
  EXPECT_EQ(read(stage + "/opt/korvan/korvan.ini"), "[SYSTEM]\r\nPATH=/srv/korvan\r\n");
  const std::string settings = read(stage + "/srv/korvan/korvan.ini");
  EXPECT_TRUE(contains(settings, "\r\n[SYSTEM]\r\n")) << settings;
  EXPECT_TRUE(contains(settings, "\r\nPATH=/srv/korvan\r\n")) << settings;
  // The rest is the sample as it stands.
  std::string sample = read(sourceFile("deploy/korvan.ini"));
  const std::size_t path = sample.find("\r\nPATH=");
  ASSERT_NE(path, std::string::npos);
  sample.replace(path, sample.find("\r\n", path + 2) - path, "\r\nPATH=/srv/korvan");
  EXPECT_EQ(settings, sample);

  const std::string unit = read(stage + "/etc/systemd/system/korvan.service");
  for (const char* line :
       {"\nExecStart=/opt/korvan/korvan\n", "\nUser=korvan\n", "\nGroup=korvan\n",
        "\nReadWritePaths=/srv/korvan /opt/korvan/korvan.run -/run/lock/korvan\n", "\nNoNewPrivileges=yes\n",
        "\nProtectSystem=strict\n", "\nProtectHome=yes\n", "\nPrivateTmp=yes\n", "\nUMask=0007\n",
        "\nSystemCallFilter=@system-service\n", "\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"}) {
    EXPECT_TRUE(contains(unit, line)) << line << unit;
  }
  // The office application's roots of the sample settings, in the drop-in that follows korvan.ini.
  const std::string dropIn = read(stage + "/etc/systemd/system/korvan.service.d/folders.conf");
  EXPECT_TRUE(contains(dropIn, "\n[Service]\n")) << dropIn;
  EXPECT_EQ(writablePaths(dropIn), (std::vector<std::string>{"-/srv/office", "-/srv/office2"})) << dropIn;
  // The host makes the lock folder at boot for the unit's group.
  const std::string tmpfiles = read(stage + "/etc/tmpfiles.d/korvan.conf");
  EXPECT_TRUE(contains(tmpfiles, "\nd /run/lock/korvan 2770 root korvan -\n")) << tmpfiles;
  EXPECT_FALSE(fs::exists(prefix)) << "nothing outside the staging root";
}

TEST_F(InstallTest, UnitPassesSystemdVerificationAndDoesNotRestartRefusals) {
  ASSERT_EQ(installHere(), 0) << read(installLog());
  EXPECT_EQ(restartPrevented(),
            (std::set<int>{service::kExitDataError, service::kExitProgramCopy, service::kExitProgramMarker,
                           service::kExitDataMarker, service::kExitTooManyStarts, service::kExitToolFolders}));
  EXPECT_EQ(restartPrevented().count(service::kExitFailed), 0u) << "a run-time error is restarted";
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
    KORVAN_MISSING_PEER("systemd-analyze (Debian package systemd): the unit is not verified");
  }
  // Verification needs no running systemd; a unit that it warns about does not pass either.
  const auto verified = runCommand({"/usr/bin/systemd-analyze", "verify", unitFile()});
  EXPECT_EQ(verified.output + verified.errors, "") << read(unitFile());
}

TEST_F(InstallTest, InstalledServiceEntersTheReadmeExampleAndRefusesASecondStart) {
  ASSERT_EQ(installHere(), 0) << read(installLog());
  auto service = startService();
  ASSERT_TRUE(service.started());
  ASSERT_TRUE(waitUntil([&] { return contains(read(data + "/korvan.log"), "START 2.09"); }))
      << read(data + "/korvan.deb") << read(folder.path() + "/stderr.log");

  // The documented example: a fax job file, entered into the year's journal (the sample enables fax).
  const ExampleJob example = documentedExample();
  ASSERT_FALSE(example.name.empty());
  ASSERT_TRUE(contains(example.text, "@@ NMR ")) << example.text;
  write(data + "/tmp/" + example.name, example.text);
  // A mail job file without address: kept, with its log line.
  write(data + "/tmp/M0002", "@@ BTR Reminder\r\nDear customer,\r\n");
  ASSERT_TRUE(waitUntil([&] {
    return !fs::exists(data + "/tmp/" + example.name) && fs::exists(data + "/tmp/M0002.bad");
  })) << read(data + "/korvan.deb");
  std::vector<std::string> journals;
  for (const auto& entry : fs::directory_iterator(data + "/dat")) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 12 && name.starts_with("buch") && name.ends_with(".dbf")) journals.push_back(entry.path());
  }
  ASSERT_EQ(journals.size(), 1u);
  const auto records = journalRecords(journals[0]);
  ASSERT_EQ(records.size(), 2u) << ::testing::PrintToString(records);
  // idnr|name|addr|file|info|port|form|type|date|time|user|memo
  std::vector<std::string> fields;
  std::istringstream record(records[1]);
  for (std::string field; std::getline(record, field, '|');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 12u) << records[1];
  EXPECT_EQ(fields[0], "1");
  EXPECT_EQ(fields[1], "Office Supplies Sample Ltd");
  EXPECT_EQ(fields[2], "0711 123456");
  EXPECT_EQ(fields[3], example.name);
  EXPECT_EQ(fields[4], "Offer 4711");
  EXPECT_EQ(fields[5], "FAX");
  EXPECT_EQ(fields[7], "1");
  EXPECT_EQ(fields[10], "007");
  EXPECT_TRUE(fields[11].starts_with("Dear customer,\\r\\nplease find our offer")) << fields[11];
  EXPECT_FALSE(fs::exists(data + "/tmp/" + example.name + ".bad"));
  EXPECT_TRUE(contains(read(data + "/korvan.log"), " ERROR ADRESSE M0002.bad\r\n")) << read(data + "/korvan.log");

  // A second start: refused, said on standard error, with a status the unit does not restart.
  auto second = startService();
  const int status = waitEnd(second);
  EXPECT_EQ(status, service::kExitProgramCopy);
  EXPECT_EQ(restartPrevented().count(status), 1u);
  // The refusal is its last line; the lines before are the first instance's start-up warnings about the
  // sample settings' office folders, which this temporary root does not have.
  const std::string errors = read(folder.path() + "/stderr.log");
  const std::string refusal =
      "korvan: start refused: another instance holds the program copy " + data + "/korvan (RUN ERROR 1).\n";
  ASSERT_TRUE(errors.ends_with(refusal)) << errors;
  std::istringstream before(errors.substr(0, errors.size() - refusal.size()));
  for (std::string line; std::getline(before, line);) {
    EXPECT_TRUE(line.starts_with("korvan: warning: the folder /srv/office")) << line;
  }
  EXPECT_TRUE(service.waitFor(std::chrono::milliseconds(0)) == false) << "the first runs on";

  ASSERT_EQ(::kill(service.pid(), SIGTERM), 0);
  EXPECT_EQ(waitEnd(service), 0);
  EXPECT_TRUE(read(data + "/korvan.log").ends_with(" EXIT\r\n")) << read(data + "/korvan.log");
}

TEST_F(InstallTest, RunningItAgainKeepsTheSettingsAndChangesNothing) {
  ASSERT_EQ(installHere(), 0) << read(installLog());
  // The administrator's settings, and a job file waiting in the scan folder.
  write(data + "/korvan.ini", read(data + "/korvan.ini") + "[GFK]\r\nDATE=20260101\r\n");
  write(data + "/tmp/F0009", "@@ NMR 0711 9\r\n");
  write(prefix + "/korvan.ini", "[SYSTEM]\r\nPATH=" + data + "\r\nCODE=true\r\n");
  const auto before = snapshot();
  ASSERT_EQ(installHere(), 0) << read(installLog());
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(contains(read(installLog()), "kept      " + data + "/korvan.ini"));
}

// A setting that names a folder, and the drop-in's entry it is to give (empty: none, or left out with a
// note).
struct FolderCase {
  std::string section, key, value;
  std::string writable;
};

// The data folder's settings with every case's key, section by section, and the drop-in's entries
// they are to give.
std::string folderSettings(const std::string& data, const std::vector<FolderCase>& cases,
                           std::vector<std::string>& expected) {
  std::map<std::string, std::string> sections;
  for (const FolderCase& c : cases) {
    sections[c.section] += c.key + "=" + c.value + "\r\n";
    if (!c.writable.empty()) expected.push_back(c.writable);
  }
  std::string settings = "[SYSTEM]\r\nPATH=" + data + "\r\n";
  for (const auto& [section, lines] : sections) settings += "[" + section + "]\r\n" + lines;
  return settings;
}

// The administrator sets the folders in korvan.ini after the install and runs the install command
// again: every folder the programs write to reaches the unit's drop-in, as the programs read the
// settings (any letter case, backslashes for slashes); an edited unit stays as the administrator left it.
TEST_F(InstallTest, FoldersOfTheSettingsReachTheUnitOnEveryRun) {
  ASSERT_EQ(installHere(), 0) << read(installLog());
  const std::string edited = read(unitFile()) + "# the administrator's own line\n";
  write(unitFile(), edited);

  const std::vector<FolderCase> cases = {
      {"SYSTEM", "dat1", "/srv/dealer/office", "-/srv/dealer/office"},
      {"SYSTEM", "DAT2", "\\srv\\dealer\\office2\\", "-/srv/dealer/office2"},
      {"SYSTEM", "SCAN", data + "/tmp", ""},  // inside the data folder: the unit's own
      {"Backup", "DATA", "/srv/journal", "-/srv/journal"},
      {"BACKUP", "PATH", "/mnt/backup/korvan", "-/mnt/backup/korvan"},
      {"BACKUP", "DIR1", "/srv/read-only", ""},  // only read
      {"BARCODE", "PATH", "/srv/journal/", ""},  // the same folder once
      {"DRIVVE", "PATH", "/srv/capture/in", "-/srv/capture/in"},
      {"DRIVVE", "DATA", "/srv/capture/pdf archive", "-/srv/capture/pdf archive"},
      {"DRIVVE", "INFO", "export", ""},  // not absolute: a note
      {"COP", "PATH", "/srv/cop", "-/srv/cop"},
  };
  std::vector<std::string> expected;
  const std::string settings = folderSettings(data, cases, expected);
  write(data + "/korvan.ini", settings);

  ASSERT_EQ(installHere(), 0) << read(installLog());
  std::vector<std::string> paths = writablePaths(read(dropInFile()));
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected) << read(dropInFile());
  EXPECT_TRUE(contains(read(installLog()), "[DRIVVE] INFO=export is not written")) << read(installLog());
  EXPECT_EQ(read(data + "/korvan.ini"), settings) << "the settings stay the administrator's";
  EXPECT_EQ(read(unitFile()), edited);
  EXPECT_TRUE(contains(read(installLog()), "kept      " + unitFile() + " (it differs")) << read(installLog());

  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
    KORVAN_MISSING_PEER("systemd-analyze (Debian package systemd): the drop-in is not verified");
  }
  const auto verified = runCommand({"/usr/bin/systemd-analyze", "verify", unitFile()});
  EXPECT_EQ(verified.output + verified.errors, "") << read(dropInFile());
}

// Settings that name the top folder, a top-level folder or a system folder (also through "." and "..",
// or through a link) would undo the read-only system of the unit's sandbox: those stay out of the
// drop-in, each named in a note; the others come in with their "." and empty components dropped.
TEST_F(InstallTest, SystemFoldersOfTheSettingsStayOutOfTheUnit) {
  const std::string link = folder.path() + "/etc-link";
  fs::create_directory_symlink("/etc", link);
  const std::vector<FolderCase> cases = {
      {"SYSTEM", "DAT1", "/srv/office", "-/srv/office"},
      {"SYSTEM", "DAT2", "/.", ""},
      {"SYSTEM", "SCAN", "/srv/../etc", ""},
      {"BACKUP", "DATA", "/etc", ""},
      {"BACKUP", "PATH", "/usr/share/x", ""},
      {"BARCODE", "PATH", "/run/x", ""},
      {"DRIVVE", "PATH", "/opt/ok", "-/opt/ok"},
      {"DRIVVE", "DATA", "//srv//office2/./in/", "-/srv/office2/in"},
      {"DRIVVE", "INFO", link + "/x", ""},
      {"COP", "PATH", "/srv", ""},
  };
  std::vector<std::string> expected;
  const std::string settings = folderSettings(data, cases, expected);
  fs::create_directories(data);
  write(data + "/korvan.ini", settings);
  if (::geteuid() == 0) {
    ASSERT_EQ(platform::process::run({"chown", "-R", "nobody:nogroup", folder.path() + "/root"}), 0);
  }

  ASSERT_EQ(installHere(), 0) << read(installLog());
  const std::string log = read(installLog());
  std::vector<std::string> paths = writablePaths(read(dropInFile()));
  std::sort(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(paths, expected) << read(dropInFile()) << log;
  for (const FolderCase& c : cases) {
    if (c.writable.empty()) {
      const std::string note = "note: [" + c.section + "] " + c.key + "=" + c.value + " is left out of the drop-in";
      EXPECT_TRUE(contains(log, note)) << note << "\n" << log;
    }
  }
  EXPECT_EQ(read(data + "/korvan.ini"), settings) << "the settings stay the administrator's";
}

// Roots left empty or out: the office application's folders below the roots the programs then take
// (DAT1 the folder two above the data folder, DAT2 the top folder), never the top folder itself.
TEST_F(InstallTest, EmptyRootsGiveTheOfficeFoldersBelowThem) {
  ASSERT_EQ(installHere(), 0) << read(installLog());
  write(data + "/korvan.ini", "[SYSTEM]\r\nPATH=" + data + "\r\nDAT1=  \r\n");
  ASSERT_EQ(installHere(), 0) << read(installLog());
  EXPECT_EQ(writablePaths(read(dropInFile())),
            (std::vector<std::string>{"-" + folder.path() + "/root", "-/DBF", "-/ARC"}))
      << read(dropInFile());
}

}  // namespace
