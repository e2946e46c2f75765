#include "tool/tool_main.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ascii.h"
#include "common/clock_date.h"
#include "platform/clock/clock.h"
#include "platform/dbf/dbf.h"
#include "platform/file/fault.h"
#include "tool/run_settings.h"
#include "tool/settings_file.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tool::testing::Installation;
using tool::testing::logTexts;

class ToolRun : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("KORVAN_MYSQL_LIBRARY");
    ::unsetenv("KORVAN_CAPI_LIBRARY");
  }
  Installation inst;
};

TEST_F(ToolRun, NoArgumentAnd999RunNothingAndWriteNoClosingTrace) {
  EXPECT_EQ(inst.run({}), 0);
  EXPECT_EQ(inst.run({"999"}), 0);
  EXPECT_EQ(inst.run({"9991"}), 0);
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
  EXPECT_FALSE(std::filesystem::exists(inst.resultLog()));
}

TEST_F(ToolRun, CodeWithoutJobWritesOnlyTheClosingTrace) {
  EXPECT_EQ(inst.run({"030"}), 0);
  EXPECT_EQ(inst.run({"12"}), 0);
  EXPECT_THAT(inst.trace(), ElementsAre("030 Auftrag 030 ohne Fehler", "12 Auftrag 12 ohne Fehler"));
  // The trace line's job column: the date, a blank, the time, a blank, the code, a blank.
  const std::string log = tool::testing::readFile(inst.traceLog());
  ASSERT_GE(log.size(), 18u);
  EXPECT_EQ(log[2], '.');
  EXPECT_EQ(log[5], '.');
  EXPECT_EQ(log[8], ' ');
  EXPECT_EQ(log[11], ':');
  EXPECT_EQ(log[14], ':');
  EXPECT_EQ(log.substr(17, 5), " 030 ");
  EXPECT_EQ(log.substr(log.find("\r\n") - 6, 8), "Fehler\r\n");
}

TEST_F(ToolRun, ArgumentThatBeginsWithACodeRunsThatJobAndKeepsTheArgumentInTheJobColumn) {
  // "0101" begins with "010", a job behind the MySQL gate; the gate's refusal and the closing trace
  // carry the argument as passed.
  ::setenv("KORVAN_MYSQL_LIBRARY", "libkorvan-missing-client.so.3", 1);
  EXPECT_EQ(inst.run({"0101"}), 0);
  EXPECT_THAT(inst.trace(), ElementsAre("0101 Error libmysql.dll", "0101 Auftrag 0101 ohne Fehler"));
}

TEST_F(ToolRun, MysqlGate) {
  struct Case {
    const char* code;
    std::vector<std::string> withLibrary;  // trace lines between nothing and the closing trace
  };
  // The shops' servers do not answer: each shop import traces its refused connection.
  inst.setIni("[KELBRIN]\r\nHOST=127.0.0.1:1\r\n[QUENDRIK]\r\nHOST=127.0.0.1:1\r\n");
  const Case cases[] = {
      {"006", {"ERROR Kelbrin CONNECT 127.0.0.1:1 ", "ERROR Quendrik CONNECT 127.0.0.1:1 "}},
      {"008", {"Fehler Abfrage MySql Server"}},  // it2000 made at the start; no portal host set
      {"009", {"Fehler Abfrage MySql Server"}},  // no portal host set
      {"010", {"Fehler Idnr 0000 Ip "}},         // no address reported yet
      {"011", {}},
  };
  std::filesystem::create_directories(inst.dat1() + "/DATEN");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::filesystem::remove(inst.traceLog());
    ::unsetenv("KORVAN_MYSQL_LIBRARY");  // the system's client library (libmariadb3)
    EXPECT_EQ(inst.run({c.code}), 0);
    // A line may go on with the server's own words after the expected text.
    std::vector<::testing::Matcher<std::string>> expected;
    for (const std::string& l : c.withLibrary) {
      const std::string line = std::string(c.code) + " " + l;
      if (line.back() == ' ') {
        expected.push_back(::testing::StartsWith(line));
      } else {
        expected.push_back(::testing::Eq(line));
      }
    }
    expected.push_back(::testing::Eq(std::string(c.code) + " Auftrag " + c.code + " ohne Fehler"));
    EXPECT_THAT(inst.trace(), ::testing::ElementsAreArray(expected));

    std::filesystem::remove(inst.traceLog());
    ::setenv("KORVAN_MYSQL_LIBRARY", "libkorvan-missing-client.so.3", 1);
    EXPECT_EQ(inst.run({c.code}), 0);
    EXPECT_THAT(inst.trace(), ElementsAre(std::string(c.code) + " Error libmysql.dll",
                                          std::string(c.code) + " Auftrag " + c.code + " ohne Fehler"));
  }
}

// A journal of this year holding one queued fax (type 1), as the service writes it.
void queueOneFax(const Installation& inst) {
  using platform::dbf::FieldDef;
  using platform::dbf::Value;
  const int year = common::today(platform::clock::SystemClock()).year();
  const std::string path = inst.data() + "/dat/buch" + std::to_string(year) + ".dbf";
  std::filesystem::create_directories(inst.data() + "/dat");
  const std::vector<FieldDef> fields = {{"IDNR", 'N', 8, 0, 0},  {"NAME", 'C', 30, 0, 0}, {"ADDR", 'C', 50, 0, 0},
                                        {"FILE", 'C', 12, 0, 0}, {"INFO", 'C', 50, 0, 0}, {"PORT", 'C', 4, 0, 0},
                                        {"FORM", 'N', 1, 0, 0},  {"TYPE", 'N', 1, 0, 0},  {"DATE", 'D', 8, 0, 0},
                                        {"TIME", 'C', 8, 0, 0},  {"USER", 'C', 8, 0, 0},  {"MEMO", 'M', 10, 0, 0}};
  platform::dbf::Table::create(path, fields);
  platform::dbf::OpenOptions exclusive;
  exclusive.shared = false;
  auto table = platform::dbf::Table::open(path, exclusive);
  table->createTag("type", "TYPE");
  table->appendBlank();
  table->putField("IDNR", Value::numeric(1, 8, 0));
  table->putField("ADDR", Value::character("02211"));
  table->putField("FILE", Value::character("F1"));
  table->putField("INFO", Value::character("Angebot"));
  table->putField("PORT", Value::character("FAX"));
  table->putField("TYPE", Value::numeric(1, 1, 0));
  table->putField("DATE", Value::date(common::today(platform::clock::SystemClock()).julian()));
  table->putField("TIME", Value::character("10:00:00"));
  table->putField("MEMO", Value::character("Sehr geehrte Damen und Herren\r\n"));
  table->close();
}

int typeOfTheFax(const Installation& inst) {
  const int year = common::today(platform::clock::SystemClock()).year();
  auto table = platform::dbf::Table::open(inst.data() + "/dat/buch" + std::to_string(year) + ".dbf");
  table->gotoRecord(1);
  return static_cast<int>(table->getNumber("TYPE"));
}

TEST_F(ToolRun, FaxRouteCheck) {
  ::setenv("KORVAN_CAPI_LIBRARY", "libkorvan-missing-capi.so.3", 1);
  struct Case {
    const char* type;
    const char* present;  // file or folder made before the run ("" none)
    const char* trace;
    bool sendfax;      // SENDFAX ran (else NOCAPI)
    int faxType;       // the queued fax's type afterwards
    const char* kept;  // a file SENDFAX leaves with [SYSTEM] TEST 2 ("" none)
  };
  const Case cases[] = {
      {"1", "", "ERROR FAX 1", false, 9, ""},
      {"1", "DAT1/EXTRA/DivaFax/divafax.exe", "FAX 1 OK", true, 5, "FAX/00000001.SFF"},
      {"2", "", "ERROR FAX 2", false, 9, ""},
      {"2", "DAT1/EXTRA/korvan/fax/", "FAX 2 OK", true, 5, "fax/00000001.TIF"},
      {"0", "", "Error capi2032.dll", false, 9, ""},
      // No attempt ([FAX] ZAHL 0): the fax fails, but only after it was rendered and converted.
      {"0", "DAT1/EXTRA/korvan/sys/libcapi20.so.3", "CAPI OK", true, 9, "dat/00000001.SFF"},
      {"7", "", "Error capi2032.dll", false, 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.present);
    std::filesystem::remove(inst.traceLog());
    std::filesystem::remove(inst.resultLog());
    std::filesystem::remove_all(inst.dat1() + "/EXTRA/DivaFax");
    std::filesystem::remove_all(inst.data() + "/fax");
    std::filesystem::remove_all(inst.data() + "/FAX");
    std::filesystem::remove_all(inst.data() + "/dat");
    std::filesystem::remove(inst.data() + "/sys/libcapi20.so.3");
    inst.setIni(std::string("[SYSTEM]\r\nTEST=2\r\n[FAX]\r\nZAHL=0\r\nTYPE=") + c.type + "\r\n");
    std::string present = c.present;
    if (!present.empty()) {
      std::string path = inst.root() + "/" + present;
      if (present.back() == '/') {
        std::filesystem::create_directories(path);
      } else {
        tool::testing::writeFile(path, "x");
      }
    }
    // DIVAFAX takes its hand-overs from the fax folder.
    if (std::string(c.type) == "1") std::filesystem::create_directories(inst.data() + "/FAX");
    queueOneFax(inst);
    EXPECT_EQ(inst.run({"002"}), 0);
    std::vector<std::string> trace;
    for (const std::string& line : inst.trace()) {
      if (line.find("TESTDBF") == std::string::npos) trace.push_back(line);
    }
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), std::string("002 ") + c.trace);
    EXPECT_EQ(trace.back(), "002 Auftrag 002 ohne Fehler");
    EXPECT_EQ(typeOfTheFax(inst), c.faxType);
    if (c.sendfax) {
      EXPECT_TRUE(std::filesystem::exists(inst.data() + "/" + c.kept)) << c.kept;
    } else {
      // NOCAPI renders nothing and fails the fax at once, saying which route is missing.
      const std::string type = c.type;
      const std::string missing = type == "1" ? "DIVAFAX fehlt" : type == "2" ? "Faxordner fehlt" : "kein CAPI-Treiber";
      EXPECT_THAT(logTexts(inst.resultLog()), ElementsAre("Fax Angebot an 02211 nicht versendet (" + missing + ")"));
      EXPECT_THAT(trace, ElementsAre(std::string("002 ") + c.trace, "002 Auftrag 002 ohne Fehler"));
    }
  }
  // The system's CAPI library counts as well.
  std::filesystem::remove(inst.traceLog());
  inst.setIni("[FAX]\r\nTYPE=0\r\n");
  ::setenv("KORVAN_CAPI_LIBRARY", "libc.so.6", 1);
  EXPECT_EQ(inst.run({"002"}), 0);
  EXPECT_EQ(inst.trace().at(0), "002 CAPI OK");
}

TEST_F(ToolRun, SettingsComeFromKorvanIniBesideSysAndPathMovesTheLogs) {
  const std::string elsewhere = inst.root() + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  inst.setIni("[system]\r\n path = " + elsewhere + " \r\n");
  EXPECT_EQ(inst.run({"030"}), 0);
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
  EXPECT_THAT(logTexts(elsewhere + "/korvan.deb"), ElementsAre("030 Auftrag 030 ohne Fehler"));
}

TEST_F(ToolRun, ExistingLogFileOfAnotherCaseIsAppendedTo) {
  tool::testing::writeFile(inst.data() + "/KORVAN.DEB", "old\r\n");
  EXPECT_EQ(inst.run({"030"}), 0);
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
  const std::string log = tool::testing::readFile(inst.data() + "/KORVAN.DEB");
  EXPECT_EQ(log.substr(0, 5), "old\r\n");
  EXPECT_NE(log.find("030 Auftrag 030 ohne Fehler\r\n"), std::string::npos);
}

// Settings of one run, read in this process with a program file in a temporary installation.
TEST(RunSettingsTest, DefaultsByFolderLevelsAndTheOfficeDataSetRule) {
  Installation inst;
  loadRunSettings("999", "", inst.program());
  EXPECT_EQ(runSettings().CPATH, inst.data());
  EXPECT_EQ(runSettings().CDAT1, inst.dat1());
  EXPECT_EQ(runSettings().CDAT2, "");
  EXPECT_EQ(runSettings().NTEST, 0);
  EXPECT_EQ(runSettings().CIDNR, "0000");
  EXPECT_EQ(runSettings().NCAPI, 0);
  EXPECT_EQ(runSettings().CCAPI, inst.data() + "/sys/libcapi20.so.3");
  EXPECT_EQ(tableSearchPath(), inst.dat1() + "\\DATEN;" + inst.dat1() + "\\INDEX;\\DBF");

  inst.setIni("[SYSTEM]\r\nIDNR=0032\r\nDAT1=C:\\ZAV\\x\r\nDAT2=/d2\r\nTEST=2\r\n[FAX]\r\nTYPE=2\r\n");
  struct Case {
    const char* code;
    const char* dat1;
  };
  const Case cases[] = {{"012", "C:\\OFFICE\\x"},  {"013", "C:\\OFFICE\\x"}, {"015", "C:\\OFFICE\\x"},
                        {"0241", "C:\\OFFICE\\x"}, {"014", "C:\\ZAV\\x"},    {"017", "C:\\ZAV\\x"}};
  for (const Case& c : cases) {
    loadRunSettings(c.code, "p", inst.program());
    EXPECT_EQ(runSettings().CDAT1, c.dat1) << c.code;
    EXPECT_EQ(runSettings().CTYP, c.code);
    EXPECT_EQ(runSettings().CPAR, "p");
    EXPECT_EQ(runSettings().CDAT2, "/d2");
    EXPECT_EQ(runSettings().NTEST, 2);
    EXPECT_EQ(runSettings().NCAPI, 2);
  }
  inst.setIni("[SYSTEM]\r\nIDNR=0031\r\nDAT1=C:\\ZAV\\x\r\n");
  loadRunSettings("015", "", inst.program());
  EXPECT_EQ(runSettings().CDAT1, "C:\\ZAV\\x");
}

// Job 017 of installation 0032 moves to the second data set half way: only CDAT1 changes (and the
// search path with it), on either kind of separator.
TEST(RunSettingsTest, SwitchToTheOfficeDataSetMovesOnlyTheDataRoot) {
  Installation inst;
  for (const char* dat1 : {"C:\\ZAV\\x", "/srv/ZAV/x"}) {
    inst.setIni(std::string("[SYSTEM]\r\nIDNR=0032\r\nDAT1=") + dat1 + "\r\nDAT2=/d2\r\nTEST=1\r\n");
    loadRunSettings("017", "p", inst.program());
    RunSettings expected = runSettings();
    switchToOfficeDataSet();
    expected.CDAT1 = base::replaceAll(dat1, "ZAV", "OFFICE");
    EXPECT_TRUE(runSettings() == expected) << runSettings().CDAT1;
    EXPECT_EQ(tableSearchPath(), expected.CDAT1 + "\\DATEN;" + expected.CDAT1 + "\\INDEX;/d2\\DBF");
  }
}

TEST(RunSettingsTest, TheSettingsFileIsReadOnceForTheRun) {
  Installation inst;
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=/d2\r\n[FAX]\r\nTYPE=1\r\n[SONSTIGE]\r\nSET1=1\r\n");
  const uint64_t opens = platform::file::callCount(platform::file::Call::kOpen);
  loadRunSettings("017", "", inst.program());
  EXPECT_EQ(GETINI("SONSTIGE", "SET1", 0), 1);
  EXPECT_EQ(platform::file::callCount(platform::file::Call::kOpen) - opens, 1u)
      << "six settings and a job's own one from one reading of the file";
  EXPECT_EQ(runSettings().CIDNR, "0042");
  EXPECT_EQ(runSettings().NCAPI, 1);

  // The run's own write is read back; the next run reads what is on disk then.
  SETINI("SONSTIGE", "SET1", 0);
  EXPECT_EQ(GETINI("SONSTIGE", "SET1", 7), 0);
  inst.setIni("[SYSTEM]\r\nIDNR=0043\r\n");
  loadRunSettings("017", "", inst.program());
  EXPECT_EQ(runSettings().CIDNR, "0043");
}

}  // namespace
}  // namespace tool
