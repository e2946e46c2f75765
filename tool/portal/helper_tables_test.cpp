// TESTDBF: the helper tables made at the tool's start, read back with python3-dbf and Perl's XBase;
// starts side by side and starts killed half way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "tests/support/missing_peer.h"
#include "tool/portal/portal.h"
#include "tool/portal/portal_test_support.h"

namespace tool::portal {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

const char* const kCodeHistory = "Db3Table 0x03 idnr N(10,0)|code C(50)|date D";
const char* const kWebCodes = "Db3Table 0x03 von N(3,0)|tag D|idnr N(10,0)|code C(50)|rm N(1,0)|zs N(1,0)|vm N(1,0)";
const char* const kMessages =
    "Db3Table 0x83 id N(10,0)|idnr N(7,0)|datum C(10)|zeit C(8)|user C(30)|typ C(1)|memo M|status L";

class HelperTables : public PortalTest {
 protected:
  void SetUp() override {
    KORVAN_NEED_PEER(tests::support::missingPython("dbf"));
    KORVAN_NEED_PEER(tests::support::runCommand({"perl", "-MXBase::Index", "-e", "1"}).exitCode == 0
                         ? ""
                         : "Perl XBase (libdbd-xbase-perl)");
    std::filesystem::create_directories(daten());
  }
  void officeTables() const { writeTable(dat2() + "/dbf/wks1000.dbf", fieldsOf({{"KDNR", "N7"}}), {}); }

  // How python3-dbf sees a table: its kind, the version byte and the fields; "missing" when absent.
  std::string structure(const std::string& path) const {
    if (!std::filesystem::exists(path)) return "missing";
    const std::string script =
        "import dbf,sys\n"
        "t=dbf.Table(sys.argv[1],codepage='cp850')\nt.open()\n"
        "v=open(sys.argv[1],'rb').read(1)[0]\n"
        "print(type(t).__name__, '0x%02x' % v, '|'.join(t.structure()))\n";
    const auto r = tests::support::runCommand({"/usr/bin/python3", "-W", "ignore", "-c", script, path});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const auto lines = tests::support::splitLines(r.output);
    return lines.empty() ? std::string() : lines[0];
  }
  // The record numbers of a CDX tag in key order, as Perl's XBase::Index reads them.
  std::vector<std::string> tagOrder(const std::string& cdx, const std::string& tag) const {
    const auto r = tests::support::runCommand(
        {"perl", "-MXBase::Index", "-e",
         "my $i = XBase::Index->new($ARGV[0], 'tag' => $ARGV[1], 'type' => 'cdx') or die XBase::Index->errstr;"
         "$i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$v\\n\"; }",
         cdx, tag});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return tests::support::splitLines(r.output);
  }
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void checkAllMade() const {
    EXPECT_EQ(structure(dat2() + "/dbf/SQL2000.DBF"), kCodeHistory);
    EXPECT_EQ(structure(dat2() + "/dbf/SQL1000.DBF"), kWebCodes);
    EXPECT_EQ(structure(daten() + "/IT2000.DBF"), kMessages);
    EXPECT_THAT(files(dat2() + "/dbf"), ElementsAre("SQL1000.CDX", "SQL1000.DBF", "SQL2000.DBF", "wks1000.dbf"));
    EXPECT_THAT(files(daten()), ElementsAre("IT2000.DBF", "IT2000.DBT"));
  }
};

TEST_F(HelperTables, MadeBesideTheOfficeTablesInTheirDriversFormats) {
  officeTables();
  // A memo file without its table, left by a start that was stopped half way, makes way.
  tests::support::writeFile(daten() + "/it2000.dbt", "garbage");
  EXPECT_TRUE(TESTDBF());
  EXPECT_EQ(structure(dat2() + "/dbf/SQL2000.DBF"), kCodeHistory);
  EXPECT_EQ(structure(dat2() + "/dbf/SQL1000.DBF"), kWebCodes);
  EXPECT_EQ(structure(daten() + "/IT2000.DBF"), kMessages);
  EXPECT_THAT(files(dat2() + "/dbf"), ElementsAre("SQL1000.CDX", "SQL1000.DBF", "SQL2000.DBF", "wks1000.dbf"));
  EXPECT_THAT(files(daten()), ElementsAre("IT2000.DBF", "IT2000.DBT"));

  // The web codes are kept in the order of the tag IDNR.
  SQL2WIN(300, "abc");
  SQL2WIN(100, "x");
  workAreas().closeAll();
  EXPECT_THAT(tagOrder(dat2() + "/dbf/SQL1000.CDX", "IDNR"), ElementsAre("2", "1"));
  EXPECT_THAT(dump(dat2() + "/dbf/SQL1000.DBF", "IDNR,CODE"), ElementsAre("300|abc", "100|x"));

  // A table that exists is never changed, whatever its fields.
  writeTable(daten() + "/IT2000.DBF", fieldsOf({{"ANDERS", "C5"}}), {{{"ANDERS", text("bleibt")}}});
  const std::string before = tests::support::readFile(daten() + "/IT2000.DBF");
  const std::string codes = tests::support::readFile(dat2() + "/dbf/SQL1000.DBF");
  EXPECT_TRUE(TESTDBF());
  EXPECT_EQ(tests::support::readFile(daten() + "/IT2000.DBF"), before);
  EXPECT_EQ(tests::support::readFile(dat2() + "/dbf/SQL1000.DBF"), codes);
  EXPECT_THAT(traces(), IsEmpty());
}

TEST_F(HelperTables, WithoutTheOfficeTablesOnlyTheMessageTableIsMade) {
  EXPECT_FALSE(TESTDBF());
  EXPECT_EQ(structure(daten() + "/IT2000.DBF"), kMessages);
  EXPECT_FALSE(std::filesystem::exists(dat2() + "/dbf"));

  // Without DAT2 the office tables are looked for at /DBF; the web-code tables are never made there.
  std::filesystem::remove(daten() + "/IT2000.DBF");
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n");
  tool::loadRunSettings("009", "", inst.program());
  EXPECT_EQ(TESTDBF(), std::filesystem::exists("/DBF/WKS1000.DBF") || std::filesystem::exists("/dbf/wks1000.dbf"));
  EXPECT_EQ(structure(daten() + "/IT2000.DBF"), kMessages);
}

TEST_F(HelperTables, AMissingFolderGetsNoTable) {
  officeTables();
  std::filesystem::remove_all(daten());
  EXPECT_TRUE(TESTDBF());
  EXPECT_FALSE(std::filesystem::exists(daten()));
  EXPECT_EQ(structure(dat2() + "/dbf/SQL1000.DBF"), kWebCodes);
  EXPECT_THAT(traces(), IsEmpty());
  setIni("TEST=1\r\n");
  EXPECT_TRUE(TESTDBF());
  EXPECT_THAT(traces(), ElementsAre("ERROR TESTDBF " + inst.dat1() + "/DATEN"));
}

// Tool jobs start side by side on a new installation: each table is made once, whole.
TEST_F(HelperTables, StartsSideBySideMakeEachTableOnce) {
  officeTables();
  std::vector<std::thread> starts;
  std::vector<int> exits(8, -1);
  for (size_t i = 0; i < exits.size(); ++i) starts.emplace_back([&, i] { exits[i] = inst.run({"999"}); });
  for (auto& t : starts) t.join();
  EXPECT_THAT(exits, ::testing::Each(0));
  checkAllMade();
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
}

// A start killed at any file call while it makes the tables leaves nothing that the next start does
// not finish: every table whole with its memo or index file, no scratch file left.
TEST_F(HelperTables, AStartKilledHalfWayIsFinishedByTheNext) {
  officeTables();
  int kills = 0;
  for (const char* call : {"open", "write", "fsync", "rename", "unlink"}) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(nth));
      for (const char* f : {"SQL1000.DBF", "SQL1000.CDX", "SQL2000.DBF"}) std::filesystem::remove(dat2() + "/dbf/" + f);
      std::filesystem::remove_all(daten());
      std::filesystem::create_directories(daten());
      ::setenv("KORVAN_FILE_FAULT", (std::string(call) + ":" + std::to_string(nth) + ":kill@~").c_str(), 1);
      const int exit = inst.run({"999"});
      ::unsetenv("KORVAN_FILE_FAULT");
      if (exit == 0) break;
      ASSERT_EQ(exit, 128 + 9);
      ++kills;
      ASSERT_EQ(inst.run({"999"}), 0);
      checkAllMade();
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(kills, 10);
}

}  // namespace
}  // namespace tool::portal
