// The real program started in a temporary installation: start-up, refusals, shutdown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/ini/ini.h"
#include "platform/lock/marker.h"
#include "service/startup.h"
#include "service/test_support.h"
#include "tests/support/as_user.h"

namespace service {
namespace {

using testing::contains;
using testing::Installation;
using testing::logTexts;
using testing::readFile;
using testing::waitUntil;

// The markers stay on disk after every end, released: the next start, of whichever user of the
// installation, takes them again.
bool markerLeftFree(const std::string& path) {
  return std::filesystem::exists(path) && platform::lock::Marker::create(path).held();
}

// Holds an exclusive flock on a file, as another instance would.
class OutsideHolder {
 public:
  explicit OutsideHolder(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OutsideHolder() { release(); }
  OutsideHolder(const OutsideHolder&) = delete;
  OutsideHolder& operator=(const OutsideHolder&) = delete;
  bool locked() const { return locked_; }
  void release() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

std::string iniValue(const std::string& file, const char* section, const char* key) {
  return platform::ini::readValue(file, section, key).value_or("<missing>");
}

bool stillRunning(platform::process::Child& child) { return !child.waitFor(std::chrono::milliseconds(0)); }

// Index of the first entry with the text, or -1.
int indexOf(const std::vector<std::string>& texts, const std::string& text) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

class ShutdownTest : public ::testing::TestWithParam<int> {};

TEST_P(ShutdownTest, StopSignalEndsInOrderAndReleasesMarkers) {
  Installation inst;
  inst.copyProgramToData();
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\n[VSHOP]\r\nSCAN=60\r\n");  // one timer, so that it runs
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.traceLog();
  EXPECT_TRUE(inst.exists(inst.data + "/korvan.run"));
  EXPECT_TRUE(inst.exists(inst.prog + "/korvan.run"));

  ASSERT_EQ(::kill(child.pid(), GetParam()), 0);
  EXPECT_EQ(Installation::waitEnd(child), 0);

  const auto trace = logTexts(inst.data + "/korvan.deb", true);
  const int timerEnd = indexOf(trace, "TIMER ENDE");
  const int scanEnd = indexOf(trace, "SCAN ENDE");
  const int stop = indexOf(trace, "STOP");
  EXPECT_GE(timerEnd, 0) << inst.traceLog();
  EXPECT_GE(scanEnd, 0) << inst.traceLog();
  EXPECT_GT(stop, timerEnd);
  EXPECT_GT(stop, scanEnd);
  EXPECT_EQ(indexOf(trace, "KILL SCAN"), -1);
  EXPECT_EQ(indexOf(trace, "KILL TIME"), -1);
  EXPECT_EQ(trace.front(), inst.data);

  const auto result = logTexts(inst.data + "/korvan.log", false);
  ASSERT_EQ(result.size(), 2u) << inst.resultLog();
  EXPECT_EQ(result[0], "START 2.09");
  EXPECT_EQ(result[1], "EXIT");

  EXPECT_TRUE(markerLeftFree(inst.data + "/korvan.run"));
  EXPECT_TRUE(markerLeftFree(inst.prog + "/korvan.run"));
  EXPECT_TRUE(inst.exists(inst.data + "/korvan"));
  EXPECT_EQ(inst.stopLog(), "");
  EXPECT_EQ(iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL"), "1");
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownTest, ::testing::Values(SIGTERM, SIGINT));

TEST(LogLines, EntriesCarryDateTimeAndJobColumn) {
  Installation inst;
  inst.copyProgramToData();
  inst.setClock("2026-03-10 14:05:09 0");
  auto child = inst.start();
  ASSERT_TRUE(inst.waitStarted());
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_EQ(inst.resultLog(), "10.03.26 14:05:09 START 2.09\r\n10.03.26 14:05:09 EXIT\r\n");
  EXPECT_TRUE(contains(inst.traceLog(), "10.03.26 14:05:09 000 STOP\r\n")) << inst.traceLog();
}

struct SecondInstanceCase {
  const char* name;
  bool programInDataFolder;
  const char* expected;
  int status;
  const char* held;  // what the first instance holds: "the marker korvan.run" below the data folder
};

class SecondInstanceTest : public ::testing::TestWithParam<SecondInstanceCase> {};

TEST_P(SecondInstanceTest, FailsAndLeavesTheFirstUntouched) {
  const auto& param = GetParam();
  Installation inst;
  inst.copyProgramToData();
  const std::string program = param.programInDataFolder ? inst.data + "/korvan" : std::string();
  auto first = inst.start(program);
  ASSERT_TRUE(inst.waitStarted()) << inst.traceLog();
  const std::string iniBefore = readFile(inst.data + "/korvan.ini");

  auto second = inst.start(program);
  EXPECT_EQ(Installation::waitEnd(second), param.status);
  const auto result = logTexts(inst.data + "/korvan.log", false);
  ASSERT_EQ(result.size(), 2u) << inst.resultLog();
  EXPECT_EQ(result[1], param.expected);
  // The refusal is also one sentence on standard error, for the host's status.
  const std::string held = param.held;
  const std::size_t blank = held.rfind(' ');
  EXPECT_EQ(inst.stderrText(), "korvan: start refused: another instance holds " + held.substr(0, blank + 1) +
                                   inst.data + "/" + held.substr(blank + 1) + " (" + param.expected + ").\n");
  EXPECT_EQ(readFile(inst.data + "/korvan.ini"), iniBefore);
  EXPECT_TRUE(stillRunning(first));
  EXPECT_TRUE(inst.exists(inst.data + "/korvan.run"));
  EXPECT_EQ(inst.stopLog(), "");

  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(first), 0);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false).back(), "EXIT");
  EXPECT_TRUE(markerLeftFree(inst.data + "/korvan.run"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, SecondInstanceTest,
                         ::testing::Values(SecondInstanceCase{"ProgramElsewhere", false, "RUN ERROR 1",
                                                              kExitProgramCopy, "the program copy korvan"},
                                           SecondInstanceCase{"ProgramInDataFolder", true, "RUN ERROR 3",
                                                              kExitDataMarker, "the marker korvan.run"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeldMarkerCase {
  const char* name;
  const char* heldFile;  // below the installation
  const char* expected;
  int status;
  const char* what;
};

class HeldMarkerTest : public ::testing::TestWithParam<HeldMarkerCase> {};

TEST_P(HeldMarkerTest, RefusesTheStartAndKeepsItsMarkers) {
  const auto& param = GetParam();
  Installation inst;
  inst.copyProgramToData();
  OutsideHolder holder(inst.folder.path() + "/" + param.heldFile);
  ASSERT_TRUE(holder.locked());

  auto child = inst.start();
  EXPECT_EQ(Installation::waitEnd(child), param.status);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), std::vector<std::string>{param.expected});
  EXPECT_EQ(inst.stderrText(), std::string("korvan: start refused: another instance holds ") + param.what + " " +
                                   inst.folder.path() + "/" + param.heldFile + " (" + param.expected + ").\n");
  EXPECT_EQ(iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL"), "<missing>");
  EXPECT_EQ(inst.stopLog(), "");
  // Markers already created stay on disk.
  EXPECT_TRUE(inst.exists(inst.folder.path() + "/" + param.heldFile));
  if (std::string(param.expected) == "RUN ERROR 3") {
    EXPECT_TRUE(inst.exists(inst.prog + "/korvan.run"));
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, HeldMarkerTest,
                         ::testing::Values(HeldMarkerCase{"ProgramCopy", "data/korvan", "RUN ERROR 1", kExitProgramCopy,
                                                          "the program copy"},
                                           HeldMarkerCase{"ProgramFolderMarker", "prog/korvan.run", "RUN ERROR 2",
                                                          kExitProgramMarker, "the marker"},
                                           HeldMarkerCase{"DataFolderMarker", "data/korvan.run", "RUN ERROR 3",
                                                          kExitDataMarker, "the marker"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refusals, MissingProgramCopySaysWhatIsMissing) {
  Installation inst;  // the program runs from its own folder, and the data folder lacks its copy
  auto child = inst.start();
  EXPECT_EQ(Installation::waitEnd(child), kExitProgramCopy);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), std::vector<std::string>{"RUN ERROR 1"});
  EXPECT_EQ(inst.stderrText(), "korvan: start refused: the program copy " + inst.data +
                                   "/korvan cannot be opened: No such file or directory (RUN ERROR 1).\n");
}

TEST(StartCounter, RefusesTheTwentyFirstStartOfADayOnly) {
  Installation inst;
  inst.copyProgramToData();
  const std::string ini = inst.data + "/korvan.ini";
  // One start; a service that runs is stopped once it has logged its start.
  auto runOnce = [&](const std::string& clock) {
    inst.setClock(clock);
    const std::size_t before = testing::logLines(inst.data + "/korvan.log").size();
    auto child = inst.start();
    EXPECT_TRUE(child.started());
    if (!waitUntil(
            [&] { return testing::logLines(inst.data + "/korvan.log").size() > before || !stillRunning(child); })) {
      return -1;
    }
    if (stillRunning(child)) {
      ::kill(child.pid(), SIGTERM);
    }
    return Installation::waitEnd(child);
  };

  // 21 starts counted today: refused, the counter is reset and the host is asked to stop.
  platform::ini::writeValue(ini, "ERROR", "ZAHL", "21");
  platform::ini::writeValue(ini, "ERROR", "DATE", "20260310");
  EXPECT_EQ(runOnce("2026-03-10 12:00:00 1"), kExitTooManyStarts);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), std::vector<std::string>{"ERROR"});
  EXPECT_EQ(inst.stderrText(), "korvan: start refused: it was started more than 20 times today ([ERROR] ZAHL 21 in " +
                                   inst.data + "/korvan.ini); the host is asked to stop it (ERROR).\n");
  EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), "0");
  EXPECT_EQ(inst.stopLog(), "stop\n");
  EXPECT_FALSE(contains(inst.traceLog(), "TIMER"));
  EXPECT_TRUE(markerLeftFree(inst.data + "/korvan.run"));
  EXPECT_TRUE(markerLeftFree(inst.prog + "/korvan.run"));

  // The start after the refusal runs again and counts 1.
  EXPECT_EQ(runOnce("2026-03-10 12:10:00 1"), 0);
  EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), "1");
  EXPECT_EQ(iniValue(ini, "ERROR", "DATE"), "20260310");

  // A count of 21 from yesterday does not hold today: the start is accepted and counted.
  platform::ini::writeValue(ini, "ERROR", "ZAHL", "21");
  EXPECT_EQ(runOnce("2026-03-11 00:05:00 1"), 0);
  EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), "22");
  EXPECT_EQ(iniValue(ini, "ERROR", "DATE"), "20260311");

  // Later the same day the count is above 20 and the start is refused.
  EXPECT_EQ(runOnce("2026-03-11 08:00:00 1"), kExitTooManyStarts);
  EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), "0");
  EXPECT_EQ(inst.stopLog(), "stop\nstop\n");

  // Without a stored date the count is taken as today's.
  platform::ini::writeValue(ini, "ERROR", "ZAHL", "25");
  platform::ini::writeValue(ini, "ERROR", "DATE", std::nullopt);
  EXPECT_EQ(runOnce("2026-03-12 09:00:00 1"), kExitTooManyStarts);
  EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), "0");
}

// A counter of any size from yesterday is taken within its bounds and counted on without overflow.
TEST(StartCounter, ExtremeCountsFromYesterdayAreCountedOn) {
  struct Case {
    const char* stored;
    const char* counted;
  };
  const Case cases[] = {{"2147483647", "100000000"},
                        {"99999999999999999999", "100000000"},
                        {"-2147483648", "-99999998"},
                        {"1e9", "2"},
                        {"garbage", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Installation inst;
    inst.copyProgramToData();
    const std::string ini = inst.data + "/korvan.ini";
    platform::ini::writeValue(ini, "ERROR", "ZAHL", c.stored);
    platform::ini::writeValue(ini, "ERROR", "DATE", "20260309");
    inst.setClock("2026-03-10 12:00:00 1");
    auto child = inst.start();
    ASSERT_TRUE(child.started());
    // Read before the scanner's first pass, which starts the new day's count at 0.
    ASSERT_TRUE(waitUntil([&] { return iniValue(ini, "ERROR", "DATE") == "20260310"; })) << inst.stderrText();
    EXPECT_EQ(iniValue(ini, "ERROR", "ZAHL"), c.counted);
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(Installation::waitEnd(child), 0);
  }
}

TEST(StartCounter, StartInTheFirstMinuteOfADayIsTracedNotLogged) {
  Installation inst;
  inst.copyProgramToData();
  inst.setClock("2026-03-11 00:00:30 0");
  auto child = inst.start();
  ASSERT_TRUE(waitUntil([&] { return contains(inst.traceLog(), "START 2.09"); })) << inst.traceLog();
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_TRUE(contains(inst.traceLog(), "11.03.26 00:00:30 000 START 2.09\r\n"));
  EXPECT_TRUE(contains(inst.traceLog(), "11.03.26 00:00:30 000 EXIT\r\n"));
  EXPECT_FALSE(inst.exists(inst.data + "/korvan.log"));
}

struct DataErrorCase {
  const char* name;
  // Sets the installation up; answers the INI file named in the line and the folder whose log has it.
  std::function<std::pair<std::string, std::string>(Installation&)> arrange;
};

class DataErrorTest : public ::testing::TestWithParam<DataErrorCase> {};

TEST_P(DataErrorTest, LogsTheMissingIniAndAsksTheHostToStop) {
  Installation inst;
  inst.copyProgramToData();
  const auto [iniFile, logFolder] = GetParam().arrange(inst);
  auto child = inst.start();
  EXPECT_EQ(Installation::waitEnd(child), kExitDataError);
  EXPECT_EQ(logTexts(logFolder + "/korvan.log", false), std::vector<std::string>{"DATA ERROR " + iniFile});
  EXPECT_EQ(inst.stderrText(),
            "korvan: start refused: the settings file " + iniFile + " is missing or cannot be read (DATA ERROR).\n");
  EXPECT_EQ(inst.stopLog(), "stop\n");
  EXPECT_FALSE(inst.exists(inst.data + "/korvan.run"));
  EXPECT_FALSE(inst.exists(inst.prog + "/korvan.run"));
}

// Run by hand (a build tried beside the installed service), neither under the host's unit
// (INVOCATION_ID) nor with the host's stop command: the host is not asked to stop the service, and
// standard error says so. A stand-in systemctl first on PATH would show the request.
TEST(DataError, ByHandTheHostIsNotAskedToStop) {
  Installation inst;
  inst.copyProgramToData();
  std::filesystem::remove(inst.data + "/korvan.ini");
  const std::string asked = inst.folder.path() + "/systemctl-asked";
  Installation::write(inst.folder.path() + "/systemctl", "#!/bin/sh\necho \"$@\" >> '" + asked + "'\n");
  ASSERT_EQ(::chmod((inst.folder.path() + "/systemctl").c_str(), 0755), 0);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (inst.folder.path() + ":" + path).c_str(), 1);
  ::unsetenv("KORVAN_STOP_COMMAND");
  const char* invocation = std::getenv("INVOCATION_ID");
  const std::string keptInvocation = invocation != nullptr ? invocation : "";
  ::unsetenv("INVOCATION_ID");
  auto child = inst.start();
  const int status = Installation::waitEnd(child);
  ::setenv("PATH", path.c_str(), 1);
  if (invocation != nullptr) {
    ::setenv("INVOCATION_ID", keptInvocation.c_str(), 1);
  }
  EXPECT_EQ(status, kExitDataError);
  EXPECT_EQ(inst.stderrText(), "korvan: start refused: the settings file " + inst.data +
                                   "/korvan.ini is missing or cannot be read (DATA ERROR).\n"
                                   "korvan: not started by the host: the host was not asked to stop the service.\n");
  EXPECT_FALSE(inst.exists(asked)) << readFile(asked);
  EXPECT_EQ(logTexts(inst.prog + "/korvan.log", false),
            std::vector<std::string>{"DATA ERROR " + inst.data + "/korvan.ini"});
}

INSTANTIATE_TEST_SUITE_P(Folders, DataErrorTest,
                         ::testing::Values(DataErrorCase{"DataFolderMissing",
                                                         [](Installation& inst) {
                                                           const std::string missing = inst.folder.path() + "/missing";
                                                           inst.writeProgramIni("[SYSTEM]\r\nPATH=" + missing + "\r\n");
                                                           return std::pair{missing + "/korvan.ini", inst.prog};
                                                         }},
                                           DataErrorCase{"IniMissing",
                                                         [](Installation& inst) {
                                                           std::filesystem::remove(inst.data + "/korvan.ini");
                                                           return std::pair{inst.data + "/korvan.ini", inst.prog};
                                                         }},
                                           DataErrorCase{"IniIsAFolder",
                                                         [](Installation& inst) {
                                                           std::filesystem::remove(inst.data + "/korvan.ini");
                                                           std::filesystem::create_directory(inst.data + "/korvan.ini");
                                                           return std::pair{inst.data + "/korvan.ini", inst.prog};
                                                         }},
                                           DataErrorCase{"DataIniNamesAFolderWithoutIni",
                                                         [](Installation& inst) {
                                                           const std::string other = inst.folder.path() + "/other";
                                                           std::filesystem::create_directory(other);
                                                           inst.writeDataIni("[SYSTEM]\r\nPATH=" + other + "\r\n");
                                                           return std::pair{other + "/korvan.ini", other};
                                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Settings, DataIniNamingAnotherFolderMovesTheService) {
  Installation inst;
  const std::string other = inst.folder.path() + "/other";
  std::filesystem::create_directory(other);
  std::filesystem::copy_file(testing::programBinary(), other + "/korvan");
  inst.writeDataIni("[SYSTEM]\r\nPATH=" + other + "\r\n");
  Installation::write(other + "/korvan.ini", "[SYSTEM]\r\nIDNR=0007\r\n");
  auto child = inst.start();
  ASSERT_TRUE(waitUntil([&] { return contains(readFile(other + "/korvan.log"), "START 2.09"); }));
  EXPECT_TRUE(inst.exists(other + "/korvan.run"));
  EXPECT_FALSE(inst.exists(inst.data + "/korvan.run"));
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_EQ(iniValue(other + "/korvan.ini", "ERROR", "ZAHL"), "1");
  EXPECT_EQ(iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL"), "<missing>");
  EXPECT_FALSE(inst.exists(inst.data + "/korvan.log"));
  EXPECT_EQ(logTexts(other + "/korvan.deb", true).front(), other);
}

// [BACKUP] DATA and [SYSTEM] SCAN name where the service enters mails and faxes and watches for requests;
// the tool works in <PATH>/dat and <PATH>/tmp only. The same folders written otherwise start; another
// folder is refused before it is made, named in the result log and on standard error, and not counted
// as a start.
struct ToolFolderCase {
  const char* name;
  std::string system;  // lines of [SYSTEM] in the data folder's korvan.ini, "~" for the installation's root
  std::string backup;  // lines of [BACKUP]
  std::vector<std::string> refused;    // "<setting>|<its folder>|<the tool's folder>", below the root "~"
  std::vector<std::string> made = {};  // folders made before the start besides tmp, ~/scan and the link ~/Link
};

class ToolFolderTest : public ::testing::TestWithParam<ToolFolderCase> {};

TEST_P(ToolFolderTest, StartsOnlyOnTheToolsFolders) {
  Installation inst;
  inst.copyProgramToData();
  const std::string root = inst.folder.path();
  auto place = [&](std::string text) {
    for (std::size_t at = 0; (at = text.find('~', at)) != std::string::npos; at += root.size()) {
      text.replace(at, 1, root);
    }
    return text;
  };
  std::filesystem::create_directory(inst.data + "/tmp");
  std::filesystem::create_directory(root + "/scan");
  std::filesystem::create_directory_symlink(inst.data, root + "/Link");
  for (const std::string& folder : GetParam().made) std::filesystem::create_directory(place(folder));
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\n" + place(GetParam().system) + "[BACKUP]\r\n" + place(GetParam().backup));
  struct Refused {
    std::string setting, folder, toolFolder;
    bool existed;
  };
  std::vector<Refused> refused;
  for (const std::string& row : GetParam().refused) {
    const std::size_t bar = row.find('|');
    const std::size_t second = row.find('|', bar + 1);
    const std::string folder = place(row.substr(bar + 1, second - bar - 1));
    refused.push_back({row.substr(0, bar), folder, place(row.substr(second + 1)), std::filesystem::exists(folder)});
  }

  auto child = inst.start();
  ASSERT_TRUE(child.started());
  if (refused.empty()) {
    ASSERT_TRUE(inst.waitStarted()) << inst.resultLog() << inst.stderrText();
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(Installation::waitEnd(child), 0);
    EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), (std::vector<std::string>{"START 2.09", "EXIT"}));
    EXPECT_FALSE(contains(inst.stderrText(), "refused")) << inst.stderrText();
    return;
  }
  const int status = Installation::waitEnd(child);
  if (status == -1) {
    ::kill(child.pid(), SIGKILL);  // it started after all: not left running
  }
  EXPECT_EQ(status, kExitToolFolders);
  const std::string err = inst.stderrText();
  std::vector<std::string> lines;
  for (const Refused& r : refused) {
    lines.push_back("ERROR PATH " + r.folder + " (" + r.setting + ") statt " + r.toolFolder);
    EXPECT_TRUE(contains(err, r.setting + " is " + r.folder + ", not " + r.toolFolder + ", where the tool ")) << err;
    EXPECT_EQ(std::filesystem::exists(r.folder), r.existed) << r.folder;
  }
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), lines);
  EXPECT_TRUE(err.starts_with("korvan: start refused: ")) << err;
  EXPECT_TRUE(err.ends_with(lines.size() == 1 ? "; set it to that folder (ERROR PATH).\n"
                                              : "; set each to the tool's folder (ERROR PATH).\n"))
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL"), "<missing>");
  EXPECT_TRUE(markerLeftFree(inst.data + "/korvan.run"));
  EXPECT_EQ(inst.stopLog(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ToolFolderTest,
    ::testing::Values(
        ToolFolderCase{"Defaults", "", "", {}},
        // DATA with backslashes, in capitals and a trailing separator, before dat is made; SCAN through
        // a link to the data folder, in capitals.
        ToolFolderCase{"SameFoldersWrittenOtherwise", "SCAN=~/Link/TMP/\r\n", "DATA=~\\data\\DAT\\\r\n", {}},
        ToolFolderCase{"JournalElsewhere", "", "DATA=~/journal\r\n", {"[BACKUP] DATA|~/journal|~/data/dat"}},
        ToolFolderCase{"ScanElsewhere", "SCAN=~/scan\r\n", "", {"[SYSTEM] SCAN|~/scan|~/data/tmp"}},
        // Two folders whose names differ in case only: the tool's is the one named exactly.
        ToolFolderCase{"CaseVariantThatIsAnotherFolder",
                       "",
                       "DATA=~/data/DAT\r\n",
                       {"[BACKUP] DATA|~/data/DAT|~/data/dat"},
                       {"~/data/dat", "~/data/DAT"}},
        ToolFolderCase{"BothElsewhere",
                       "SCAN=~/Link/tmp/scan\r\n",
                       "DATA=~/journal\r\n",
                       {"[BACKUP] DATA|~/journal|~/data/dat", "[SYSTEM] SCAN|~/Link/tmp/scan|~/data/tmp"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadIniCase {
  const char* name;
  std::string dataIni;
};

class BadIniTest : public ::testing::TestWithParam<BadIniCase> {};

TEST_P(BadIniTest, RunsOnDefaultsAndEndsInOrder) {
  Installation inst;
  inst.copyProgramToData();
  inst.writeDataIni(GetParam().dataIni);
  auto child = inst.start();
  ASSERT_TRUE(inst.waitStarted()) << inst.traceLog();
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false).back(), "EXIT");
  EXPECT_EQ(iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL"), "1");
}

std::string binaryIni() {
  static const char kText[] = "[SYSTEM]\r\nIDNR=00\0\x01\xff\r\n\x80\x81[X\r\n";
  return std::string(kText, sizeof kText - 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BadIniTest,
                         ::testing::Values(BadIniCase{"NoSections", "just some text\r\nPATH=nowhere\r\n"},
                                           BadIniCase{"BinaryBytes", binaryIni()},
                                           BadIniCase{"OverlongLines", "[SYSTEM]\r\nDAT1=" + std::string(100000, 'x') +
                                                                           "\r\n" + std::string(50000, ';') + "\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadInput, IniWithoutSectionsIsTraced) {
  Installation inst;
  inst.copyProgramToData();
  inst.writeDataIni("nothing here\r\n");
  auto child = inst.start();
  ASSERT_TRUE(inst.waitStarted());
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_TRUE(contains(inst.traceLog(), "ERROR INI " + inst.data + "/korvan.ini ohne Abschnitte\r\n"))
      << inst.traceLog();
}

TEST(BadInput, UnwritableResultLogLosesItsEntriesOnly) {
  Installation inst;
  inst.copyProgramToData();
  std::filesystem::create_directory(inst.data + "/korvan.log");
  auto child = inst.start();
  ASSERT_TRUE(waitUntil([&] { return contains(inst.traceLog(), inst.data); }));
  ASSERT_TRUE(waitUntil([&] { return iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL") == "1"; }));
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_TRUE(contains(inst.traceLog(), "STOP"));
  EXPECT_TRUE(markerLeftFree(inst.data + "/korvan.run"));
}

TEST(BadInput, ProgramIniWithoutPathMakesTheProgramFolderTheDataFolder) {
  Installation inst;
  inst.writeProgramIni(std::string("\x01\x02 garbage\0\r\n", 13));
  auto child = inst.start();
  ASSERT_TRUE(waitUntil([&] { return contains(readFile(inst.prog + "/korvan.log"), "START 2.09"); }));
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  const auto trace = logTexts(inst.prog + "/korvan.deb", true);
  EXPECT_GE(indexOf(trace, inst.prog), 0) << inst.traceLog();
  EXPECT_GE(indexOf(trace, "ERROR INI " + inst.prog + "/korvan.ini ohne Abschnitte"), 0);
  EXPECT_EQ(iniValue(inst.prog + "/korvan.ini", "ERROR", "ZAHL"), "1");
  EXPECT_FALSE(inst.exists(inst.data + "/korvan.log"));
}

TEST(Settings, EmptyOfficeRootsSearchTheTopFoldersAsTheToolDoes) {
  Installation inst;
  inst.copyProgramToData();
  inst.writeDataIni("[SYSTEM]\r\nIDNR=0042\r\nDAT1=\r\nDAT2=\r\n");
  auto child = inst.start();
  ASSERT_TRUE(inst.waitStarted());
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  const auto trace = logTexts(inst.data + "/korvan.deb", true);
  const int at = indexOf(trace, inst.data);
  ASSERT_GE(at, 0) << inst.traceLog();
  EXPECT_EQ(trace.at(at + 1), inst.data + ";" + inst.data + "/dat;/DATEN;/INDEX;/DBF");
}

TEST(Settings, StartUpCommandComesFromTheIniBesideTheProgramOnly) {
  Installation inst;
  inst.copyProgramToData();
  const std::string out = inst.folder.path() + "/code.log";
  inst.writeProgramIni("[SYSTEM]\r\nPATH=" + inst.data + "\r\nCODE=echo beside \"$PWD\" >> " + out + "\r\n");
  inst.writeDataIni("[SYSTEM]\r\nCODE=echo data >> " + out + "\r\n");
  auto child = inst.start();
  ASSERT_TRUE(inst.waitStarted());
  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_EQ(readFile(out), "beside " + inst.prog + "\n");
}

// The start-up command runs through the shell with the service's rights, so only from a file that
// belongs to root or to the user the program runs as and that no one else may write: the very file
// read, also through a link. Skipped, it leaves a sentence on standard error and a result-log line in
// the data folder's log (the program folder is not the service's to write), and the start goes on.
TEST(Settings, StartUpCommandRunsOnlyFromAFileNoOneElseMayWrite) {
  constexpr uid_t kOtherUser = 64999;  // no account of this host: a file given away
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
    bool linked;          // korvan.ini a link to the file
    std::string refusal;  // "@" for the INI file; empty: the command runs
  };
  // Never chmod: one who opened the file while it was writable could still write a command in.
  const std::string replace = "replace it with a new file whose content you have checked";
  const std::string writable =
      "others than its owner may write the file @ (owner " + tests::support::accountName(::geteuid()) + ", mode ";
  const std::vector<Case> cases = {
      {"owner writes", 0644, false, false, ""},
      {"owner alone reads and writes", 0600, false, false, ""},
      {"group writes", 0664, false, false, writable + "0664); " + replace},
      {"others write", 0646, false, false, writable + "0646); " + replace},
      {"another user's", 0644, true, false,
       "the file @ belongs to user 64999, not to root or to this program's user; " + replace},
      {"a link to a strict file", 0644, false, true, ""},
      {"a link to a group-writable file", 0660, false, true, writable + "0660); " + replace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherOwner && ::geteuid() != 0) {
      continue;  // only root gives a file away
    }
    Installation inst;
    inst.copyProgramToData();
    const std::string out = inst.folder.path() + "/code.log";
    const std::string ini = inst.prog + "/korvan.ini";
    const std::string file = c.linked ? inst.folder.path() + "/elsewhere.ini" : ini;
    Installation::write(file, "[SYSTEM]\r\nPATH=" + inst.data + "\r\nCODE=echo ran >> " + out + "\r\n");
    if (c.linked) {
      std::filesystem::remove(ini);
      std::filesystem::create_symlink(file, ini);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(file.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    }
    auto child = inst.start();
    ASSERT_TRUE(inst.waitStarted()) << inst.stderrText() << readFile(inst.prog + "/korvan.log");
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(Installation::waitEnd(child), 0);
    std::string why = c.refusal;
    for (std::size_t at = why.find('@'); at != std::string::npos; at = why.find('@', at + ini.size())) {
      why.replace(at, 1, ini);
    }
    const std::string refusal =
        "korvan: warning: the start-up command ([SYSTEM] CODE) of " + ini + " is not run: " + why + ".\n";
    EXPECT_FALSE(inst.exists(inst.prog + "/korvan.log")) << readFile(inst.prog + "/korvan.log");
    if (c.refusal.empty()) {
      EXPECT_EQ(readFile(out), "ran\n");
      EXPECT_FALSE(contains(inst.stderrText(), "start-up command")) << inst.stderrText();
      EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), (std::vector<std::string>{"START 2.09", "EXIT"}));
    } else {
      EXPECT_FALSE(inst.exists(out));
      EXPECT_TRUE(contains(inst.stderrText(), refusal)) << inst.stderrText();
      EXPECT_EQ(logTexts(inst.data + "/korvan.log", false),
                (std::vector<std::string>{"ERROR CODE " + ini, "START 2.09", "EXIT"}));
    }
  }
}

// The data folder's settings are the group's to write (the tool writes them too), so a start-up
// command there never runs: not where the program folder is the data folder (the standard layout,
// with or without PATH naming it), nor beside a program folder of its own. Each is refused with where
// a start-up command belongs, not with a mode to change; the result log and standard error say so.
TEST(Settings, StartUpCommandInTheDataFoldersSettingsIsRefusedWithWhereItBelongs) {
  struct Case {
    const char* what;
    bool ownProgramFolder;
    bool pathNamesIt;  // the data folder's settings name their own folder in PATH, as the install writes
    mode_t mode;       // a mode that keeps the group out this moment changes nothing
  };
  const Case cases[] = {{"standard layout", false, false, 0660},
                        {"standard layout, PATH naming the data folder", false, true, 0660},
                        {"standard layout, the file its owner's alone this moment", false, false, 0600},
                        {"a program folder of its own", true, false, 0660}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    inst.copyProgramToData();
    const std::string out = inst.folder.path() + "/code.log";
    const std::string ini = inst.data + "/korvan.ini";
    inst.writeDataIni("[SYSTEM]\r\n" + (c.pathNamesIt ? "PATH=" + inst.data + "\r\n" : std::string()) +
                      "IDNR=0042\r\nCODE=echo ran >> " + out + "\r\n");
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    auto child = inst.start(c.ownProgramFolder ? std::string() : inst.data + "/korvan");
    ASSERT_TRUE(inst.waitStarted()) << inst.stderrText();
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(Installation::waitEnd(child), 0);
    const std::string why =
        "it is the data folder's settings, which its group may write; a start-up command belongs in the korvan.ini "
        "of a program folder that only root may write" +
        (c.ownProgramFolder ? " (" + inst.prog + "/korvan.ini)" : std::string());
    EXPECT_FALSE(inst.exists(out));
    EXPECT_EQ(inst.stderrText(),
              "korvan: warning: the start-up command ([SYSTEM] CODE) of " + ini + " is not run: " + why + ".\n");
    EXPECT_EQ(logTexts(inst.data + "/korvan.log", false),
              (std::vector<std::string>{"ERROR CODE " + ini, "START 2.09", "EXIT"}));
  }
}

// Descriptors of a process that point at a file.
bool holdsFile(pid_t pid, const std::string& file) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError).string() == file) {
      return true;
    }
  }
  return false;
}

// A lock held by someone else past the writer's retries delays the line; it is still written, and the
// writer keeps no handle.
TEST(LogLock, HeldLockDelaysTheEntryButNeverDropsIt) {
  Installation inst;
  inst.copyProgramToData();
  // A fast clock: the writer's ten one-second waits pass in half a second.
  inst.setClock("2026-03-10 12:00:00 20");
  const std::string lockFile = inst.folder.path() + "/locks/logbuch.lck";
  OutsideHolder holder(lockFile);
  ASSERT_TRUE(holder.locked());

  auto child = inst.start();
  // The counter is written right after the start line was given up.
  ASSERT_TRUE(waitUntil([&] { return iniValue(inst.data + "/korvan.ini", "ERROR", "ZAHL") == "1"; }));
  EXPECT_FALSE(holdsFile(child.pid(), lockFile));
  holder.release();

  ::kill(child.pid(), SIGTERM);
  EXPECT_EQ(Installation::waitEnd(child), 0);
  EXPECT_EQ(logTexts(inst.data + "/korvan.log", false), (std::vector<std::string>{"START 2.09", "EXIT"}));
  EXPECT_TRUE(contains(inst.stderrText(), "lock \"logbuch\" not had, entry written without it")) << inst.stderrText();
}

}  // namespace
}  // namespace service
