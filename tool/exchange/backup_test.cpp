// The backup job: the archive names of every rotation, and archives read back with Python's zipfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "base/date.h"
#include "platform/file/fault.h"
#include "tests/support/clock.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/missing_peer.h"
#include "tests/support/project.h"
#include "tool/exchange/exchange.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tool_test_env.h"

namespace tool::exchange {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using tests::support::outputOf;
using tests::support::readFile;
using tests::support::sourceFile;
using tests::support::splitLines;
using tests::support::writeFile;
using tool::testing::Installation;
using tool::testing::logTexts;

// The table covers every rotation scheme.
TEST(BackupArchiveName, FollowsTheRotationOfTheType) {
  struct Case {
    int year, month, day, type;
    const char* name;
  };
  // Type 1 names a Sunday by its ISO week and any other day by its weekday. Type 2 uses the day of
  // the month. Type 3 uses the month's name on its last day and the day number otherwise. Type 4
  // uses dtos. Any other type, such as 5 or -1, falls back to the weekday. For a January Sunday,
  // isoWeekday is (1+5)%7+1 = 7, so its Thursday lies three days earlier and can fall in the year
  // before, which is how week 53 arises.
  const Case cases[] = {
      {2026, 1, 18, 1, "zip_kw03.zip"},  // a Sunday in calendar week 3
      {2026, 1, 19, 1, "zip_mo.zip"},    // the Monday after it
      {2026, 1, 4, 1, "zip_kw01.zip"},       {2024, 12, 29, 1, "zip_kw52.zip"},
      {2027, 1, 3, 1, "zip_kw53.zip"},  // the last week of 2026 ends in January
      {2026, 3, 5, 2, "zip_05.zip"},         {2026, 1, 31, 2, "zip_31.zip"},
      {2026, 1, 31, 3, "zip_januar.zip"},    {2026, 1, 30, 3, "zip_30.zip"},
      {2026, 3, 31, 3, "zip_m\x84rz.zip"},   {2024, 2, 29, 3, "zip_februar.zip"},
      {2024, 2, 28, 3, "zip_28.zip"},        {2026, 2, 28, 3, "zip_februar.zip"},
      {2026, 12, 31, 3, "zip_dezember.zip"}, {2024, 3, 1, 4, "zip_20240301.zip"},
      {2026, 5, 4, 0, "zip_mo.zip"},         {2026, 5, 5, 0, "zip_di.zip"},
      {2026, 5, 6, 0, "zip_mi.zip"},         {2026, 5, 7, 0, "zip_do.zip"},
      {2026, 5, 8, 0, "zip_fr.zip"},         {2026, 5, 9, 0, "zip_sa.zip"},
      {2026, 5, 10, 0, "zip_so.zip"},        {2026, 5, 10, 5, "zip_so.zip"},
      {2026, 5, 10, -1, "zip_so.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backupArchiveName(base::Date::fromYmd(c.year, c.month, c.day), c.type), c.name)
        << c.year << "-" << c.month << "-" << c.day << " type " << c.type;
  }
}

// Every day of eleven years is checked against strftime's %V.
TEST(BackupArchiveName, IsoWeeksOfAWholeDecadeAgreeWithTheCLibrary) {
  for (base::Date d = base::Date::fromYmd(2020, 1, 1); d.year() < 2031; d = base::addDays(d, 1)) {
    std::tm t{};
    t.tm_year = d.year() - 1900;
    t.tm_mon = d.month() - 1;
    t.tm_mday = d.day();
    // Noon keeps mktime's normalisation off a day boundary. mktime fills tm_wday and tm_yday,
    // which %V is computed from.
    t.tm_hour = 12;
    std::mktime(&t);
    char week[8];
    std::strftime(week, sizeof week, "%V", &t);
    ASSERT_EQ(isoWeek(d), std::atoi(week)) << base::dtos(d);
  }
}

// An installation whose backup runs in this process on a Monday.
class Backup : public ::testing::Test {
 protected:
  // On a Monday, type 0 gives zip_mo.zip. The zip folder is made here because a backup never
  // creates a missing archive folder.
  Backup() {
    tests::support::processClockFile();
    setClock("2026-01-19 06:00:00");
    fs::create_directories(inst.data() + "/zip");
  }

  // Archives are read back with Python's zipfile, so each test first checks that it is there.
  void SetUp() override { KORVAN_NEED_PEER(tests::support::missingPython("zipfile")); }

  void setClock(const std::string& time) { tests::support::setProcessClock(time, 0); }

  // Runs the job as MAIN would with these settings; its answer.
  bool backup(const std::string& settings) {
    // The same order as MAIN: settings file, conventions, run settings of job "001", table
    // folders. BACKUP reads all of them through runSettings and GETINI.
    inst.setIni(settings);
    setRuntimeConventions();
    loadRunSettings("001", "", inst.program());
    setTableFolders();
    return BACKUP();
  }

  std::string zipFolder() const { return inst.data() + "/zip"; }
  // An entry's name as stored: the file's path without the leading '/'.
  std::string entry(const std::string& path) const { return path.substr(1); }

  // The archive as zipfile reads it: entry names in order; contents below out; "check None" on success.
  std::vector<std::string> entries(const std::string& archive, std::vector<std::string>* contents = nullptr) {
    // zip_dump.py writes each entry's content into out under the index of its listing line. Each
    // line starts with the entry name before a tab.
    const tests::support::TestFolder out;
    const auto lines = splitLines(
        outputOf({"/usr/bin/python3", sourceFile("platform/zip/testdata/zip_dump.py"), archive, out.path()}));
    std::vector<std::string> names;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].starts_with("check ")) {
        EXPECT_EQ(lines[i], "check None");
        continue;
      }
      names.push_back(lines[i].substr(0, lines[i].find('\t')));
      if (contents != nullptr) contents->push_back(readFile(out.path() + "/" + std::to_string(i)));
    }
    return names;
  }

  Installation inst;
};

// DIR3 is given with backslashes, another letter case and a closing separator, and must still
// resolve. The hidden file is kept and the subfolder is skipped. The folder's files come first,
// then the trace log, result log and settings file in that order. Last Monday's archive is
// replaced, and the trace log is removed after success.
TEST_F(Backup, ZipsTheFilesOfTheConfiguredFoldersWithTheLogsAndSettingsAndStartsANewTraceLog) {
  const std::string office = inst.root() + "/Office/Daten";
  writeFile(office + "/b.dbf", "records");
  writeFile(office + "/A.NTX", "index");
  writeFile(office + "/.hidden", "hidden");
  writeFile(office + "/sub/not-entered.txt", "below");
  writeFile(inst.resultLog(), "earlier result\r\n");
  writeFile(inst.traceLog(), "earlier trace\r\n");
  writeFile(zipFolder() + "/zip_mo.zip", "last Monday's archive");
  // DIR1 and DIR2 empty, DIR3 written with '\' and in another letter case.
  const std::string settings = "[BACKUP]\r\nDIR1=\r\nDIR2= \r\nDIR3=" + inst.root() + "\\office\\DATEN\\\r\n";

  EXPECT_TRUE(backup(settings));
  const std::string archive = zipFolder() + "/zip_mo.zip";
  std::vector<std::string> contents;
  EXPECT_THAT(entries(archive, &contents),
              ElementsAre(entry(office + "/.hidden"), entry(office + "/A.NTX"), entry(office + "/b.dbf"),
                          entry(inst.traceLog()), entry(inst.resultLog()), entry(inst.ini())));
  // The settings file is stored byte for byte as it was written.
  EXPECT_THAT(contents, ElementsAre("hidden", "index", "records", "earlier trace\r\n", "earlier result\r\n", settings));
  // In zipfile, compress type 8 is deflate.
  EXPECT_EQ(tests::support::runCommand(
                {"/usr/bin/python3", "-c",
                 "import sys, zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): assert i.compress_type == 8",
                 archive})
                .exitCode,
            0)
      << "every entry deflated";
  EXPECT_THAT(logTexts(inst.resultLog()), ElementsAre("earlier result", "Backup " + archive + " erstellt"));
  EXPECT_FALSE(fs::exists(inst.traceLog()));
  // Only the new archive is left: no temporary file and no second name.
  EXPECT_EQ(std::distance(fs::directory_iterator(zipFolder()), fs::directory_iterator()), 1);
}

// Three cases: no settings, an empty DIR1, and an empty folder next to a missing one. The day's
// archive is deleted in each. A result-log line appears only when a folder was configured, and the
// trace log is untouched.
TEST_F(Backup, NothingToBackUpDeletesTheOlderArchiveOfTheDayAndKeepsTheTraceLog) {
  const std::string empty = inst.root() + "/empty";
  fs::create_directories(empty + "/only-a-folder");
  struct Case {
    std::string settings;
    std::vector<std::string> resultLog;
  };
  const Case cases[] = {
      {"", {}},
      {"[BACKUP]\r\nDIR1=\r\n", {}},
      {"[BACKUP]\r\nDIR1=" + empty + "\r\nDIR9=" + inst.root() + "/missing\r\n",
       {"Backup " + zipFolder() + "/zip_mo.zip nicht erstellt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove(inst.resultLog());
    writeFile(inst.traceLog(), "trace\r\n");
    writeFile(zipFolder() + "/zip_mo.zip", "last Monday's archive");
    EXPECT_FALSE(backup(c.settings));
    EXPECT_FALSE(fs::exists(zipFolder() + "/zip_mo.zip"));
    EXPECT_EQ(logTexts(inst.resultLog()), c.resultLog);
    EXPECT_EQ(readFile(inst.traceLog()), "trace\r\n");
  }
}

// The rename that would put the finished archive in place fails once, so BACKUP answers false.
TEST_F(Backup, AnArchiveThatCannotBeWrittenKeepsTheLastOneAndTheTraceLog) {
  writeFile(inst.root() + "/office/a.dbf", "records");
  const std::string settings = "[BACKUP]\r\nDIR1=" + inst.root() + "/office\r\n";
  writeFile(zipFolder() + "/zip_mo.zip", "last Monday's archive");
  writeFile(inst.traceLog(), "trace\r\n");
  {
    // The finished archive cannot take the place of the older one.
    platform::file::FaultInjection rename(
        {platform::file::Call::kRename, 1, EIO, 1, platform::file::FaultInjection::Action::kFail, "zip_mo.zip"});
    EXPECT_FALSE(backup(settings));
  }
  EXPECT_EQ(readFile(zipFolder() + "/zip_mo.zip"), "last Monday's archive");
  EXPECT_EQ(std::distance(fs::directory_iterator(zipFolder()), fs::directory_iterator()), 1) << "no temporary file";
  EXPECT_EQ(readFile(inst.traceLog()), "trace\r\n");

  // A backup folder that is not there is not made: it may be a drive that is not mounted.
  EXPECT_FALSE(backup(settings + "PATH=" + inst.root() + "/backups\r\n"));
  EXPECT_FALSE(fs::exists(inst.root() + "/backups")) << "the folder is not made";
  EXPECT_FALSE(fs::exists(inst.root() + "/BACKUPS"));
  EXPECT_THAT(logTexts(inst.resultLog()),
              ElementsAre("ERROR Backup " + zipFolder() + "/zip_mo.zip nicht erstellt",
                          "ERROR Backup " + inst.root() + "/BACKUPS/zip_mo.zip nicht erstellt"));
  EXPECT_EQ(readFile(inst.traceLog()), "trace\r\n");
}

// Type 3 on a month's last day takes the month's name. On disk the name is UTF-8, while the log
// line keeps the code page 850 form.
TEST_F(Backup, TheArchiveNameOnDiskIsUtf8AndAnExistingCaseVariantIsReplaced) {
  writeFile(inst.root() + "/office/a.dbf", "records");
  const std::string settings =
      "[BACKUP]\r\nTYPE=3\r\nPATH=" + inst.root() + "/Sicherung\r\nDIR1=" + inst.root() + "/office/\r\n";
  fs::create_directories(inst.root() + "/Sicherung");
  // This is the last day of a month.
  setClock("2026-03-31 05:00:00");
  EXPECT_TRUE(backup(settings));
  EXPECT_TRUE(fs::exists(inst.root() + "/Sicherung/zip_m\xc3\xa4rz.zip"));
  // The result log is code page 850, as every line of the system.
  EXPECT_EQ(logTexts(inst.resultLog()).back(), "Backup " + inst.root() + "/Sicherung/zip_m\x84rz.zip erstellt");

  // This day is not the last of its month, so type 3 gives its number. An upper-case ZIP_30.ZIP
  // already there is found and overwritten, and no lower-case twin appears.
  setClock("2026-03-30 05:00:00");
  writeFile(inst.root() + "/Sicherung/ZIP_30.ZIP", "a month ago");
  EXPECT_TRUE(backup(settings));
  EXPECT_THAT(entries(inst.root() + "/Sicherung/ZIP_30.ZIP"),
              ElementsAre(entry(inst.root() + "/office/a.dbf"), entry(inst.resultLog()), entry(inst.ini())));
  EXPECT_FALSE(fs::exists(inst.root() + "/Sicherung/zip_30.zip"));
}

// The job as the service starts it: telmic 001 in its installation, on the programs' clock.
TEST_F(Backup, TheJobOfTheTool) {
  writeFile(inst.root() + "/office/a.dbf", "records");
  writeFile(inst.traceLog(), "yesterday's trace\r\n");
  inst.setIni("[BACKUP]\r\nTYPE=1\r\nDIR5=" + inst.root() + "/office\r\n");
  // A Sunday with type 1 gives the week-numbered name.
  setClock("2026-01-18 06:00:00");
  // The program runs as its own process with job "001" and must exit with 0.
  EXPECT_EQ(inst.run({"001"}), 0);
  const std::string archive = zipFolder() + "/zip_kw03.zip";
  EXPECT_THAT(entries(archive),
              ElementsAre(entry(inst.root() + "/office/a.dbf"), entry(inst.traceLog()), entry(inst.ini())));
  // Only the job's own line is in the result log.
  EXPECT_THAT(logTexts(inst.resultLog()), ElementsAre("Backup " + archive + " erstellt"));
  // The trace log starts anew after the backup.
  EXPECT_THAT(inst.trace(), ElementsAre("001 Auftrag 001 ohne Fehler"));
}

}  // namespace
}  // namespace tool::exchange
