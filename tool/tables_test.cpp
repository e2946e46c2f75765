/*
 * Tests DBFOPEN and DBFCLOSE against a temporary installation holding one table under CDAT1/DATEN
 * and one under CDAT2's dbf folder, both with mixed-case file names. The tests check the search
 * path, reuse of a table that is already open, and the reporting of tables that are missing or
 * unreadable.
 */
#include "tool/tables.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dbf/table.h"
#include "platform/dbf/value.h"
#include "tool/error_handler.h"
#include "tool/run_settings.h"
#include "tool/table_setup.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tool::testing::Installation;

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first so the shared work areas get the tool's lock layout and error hook before any
    // table opens.
    setRuntimeConventions();
    RunSettings& s = mutableRunSettings();
    s.CTYP = "009";
    s.CPATH = inst.data();
    s.CDAT1 = inst.dat1();
    s.CDAT2 = inst.root() + "/D2";
    std::filesystem::create_directories(inst.dat1() + "/DATEN");
    std::filesystem::create_directories(inst.root() + "/D2/dbf");
    // In the office application's mixed case.
    makeTable(inst.dat1() + "/DATEN/Ks1000.dbf", 3);
    makeTable(inst.root() + "/D2/dbf/wks1000.DBF", 2);
  }
  // The work areas are one static set, so each test must leave none open for the next.
  void TearDown() override { workAreas().closeAll(); }

  static void makeTable(const std::string& path, int records) {
    platform::dbf::Table::create(path, {{"KS00", 'C', 10, 0, 0}});
    auto t = platform::dbf::Table::open(path, {});
    for (int i = 0; i < records; ++i) t->appendBlank();
    t->close();
  }
  Installation inst;
};

TEST_F(Tables, OpensAlongTheSearchPathAndLeavesACallersTableAsItWas) {
  // The lower-case name finds Ks1000.dbf, and the alias is answered in upper case.
  const std::vector<long> first = DBFOPEN("ks1000");
  ASSERT_THAT(first, ElementsAre(::testing::Gt(0)));
  EXPECT_EQ(workAreas().alias(), "KS1000");
  // Moving off the first record lets the reopen below show that the position was captured.
  workAreas().current().gotoRecord(2);

  const std::vector<long> other = DBFOPEN("WKS1000");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_NE(other[0], first[0]);

  // Open already: area, order and record come back; the caller moves; the close restores.
  const std::vector<long> again = DBFOPEN("KS1000");
  // Order 0 because no index is attached, and record 2 from the move above.
  EXPECT_THAT(again, ElementsAre(first[0], 0, 2));
  workAreas().current().gotoRecord(3);
  // The three-element list restores record 2, undoing the move to 3.
  EXPECT_TRUE(DBFCLOSE(again));
  EXPECT_EQ(workAreas().selected(), first[0]);
  EXPECT_EQ(workAreas().current().recno(), 2u);

  // The empty name means the selected area's table.
  EXPECT_THAT(DBFOPEN(""), ElementsAre(first[0], 0, 2));

  // The one-element list from the first open really closes the area, so areaOf then answers 0.
  EXPECT_TRUE(DBFCLOSE(first));
  EXPECT_EQ(workAreas().areaOf("KS1000"), 0);
  EXPECT_TRUE(DBFCLOSE(other));
  EXPECT_EQ(workAreas().areaOf("WKS1000"), 0);
  EXPECT_FALSE(DBFCLOSE({}));
}

// A table that is simply absent must not touch either log.
TEST_F(Tables, MissingTableIsAnEmptyListWithoutReport) {
  EXPECT_THAT(DBFOPEN("XY1000"), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(inst.traceLog()));
  EXPECT_FALSE(std::filesystem::exists(inst.resultLog()));
}

TEST_F(Tables, TableThatCannotBeOpenedIsReportedInBothLogsAndFlagged) {
  // Text that is not a DBF header makes the open throw, which takes the reporting branch of
  // DBFOPEN.
  tool::testing::writeFile(inst.dat1() + "/DATEN/BAD1000.DBF", "not a table");
  EXPECT_THAT(DBFOPEN("BAD1000"), IsEmpty());
  EXPECT_TRUE(networkError());
  const std::string result = tool::testing::readFile(inst.resultLog());
  const std::string trace = tool::testing::readFile(inst.traceLog());
  EXPECT_NE(result.find("Runtime error\r\n\r\nGencode: 21\r\n"), std::string::npos) << result;
  EXPECT_NE(trace.find(" 009 Runtime error\r\n\r\nGencode: 21\r\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("BAD1000.DBF"), std::string::npos);
}

}  // namespace
}  // namespace tool
