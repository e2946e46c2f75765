// Jobs "017" and "023" in the real program on office tables written with the table engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::ElementsAre;
using namespace testing;

// Adds the ability to write the history tables below any data root, so that one test can fill two
// data sets.
class ContractsProgramTest : public ContractsTest {
 protected:
  // The history tables with one invoice of one article below a data root.
  void historyTables(const std::string& root, double document) {
    // Writes one article 500 and one invoice "R" of customer 7. The position key is "00000" plus
    // the document number plus "-001", which is 11 characters for a two-digit number, the width of
    // AP04. LK1000 stays empty.
    for (const auto& [name, rows] : std::vector<std::pair<std::string, std::vector<Row>>>{
             {"la1000", {{{"LA04", number(500)}}}},
             {"as1000",
              {{{"AS04", number(document)}, {"AS06", number(7)}, {"AS10", text("R")}, {"AS13", day(2026, 1, 1)}}}},
             {"ap1000",
              {{{"AP04", text("00000" + std::to_string(static_cast<int>(document)) + "-001")},
                {"AP07", number(500)},
                {"AP13", number(1, 2)}}}},
             {"lk1000", {}}}) {
      // The fields and indexes come from the support list. All work areas are closed first, so
      // nothing in this process still holds a table while its file is rewritten.
      const OfficeTable& t = officeTableNamed(name);
      workAreas().closeAll();
      portal::testing::writeTable(root + "/DATEN/" + name + ".dbf", fieldsOf(t.fields), rows, t.indexes,
                                  root + "/INDEX");
    }
  }
};

TEST_F(ContractsProgramTest, Job017RunsItsStepsInOrder) {
  // SET1 gives the 30-day extension window. Together with SET2 to SET4, it turns on the steps
  // before the history; the second run below, without them, runs only LKAKT.
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() +
              "\r\n[SONSTIGE]\r\nSET1=30\r\nSET2=1\r\nSET3=1\r\nSET4=1\r\n");
  // A 12-month term from 2025-06-01 ends within 30 days of the test date, so TESTVV extends it to
  // 2027-06-01 before the other steps run.
  table("tv1000", {{{"TV04", number(1)}, {"TV12", number(12)}, {"TV13", day(2025, 6, 1)}, {"TV14", day(2026, 6, 1)}}});
  // Fills in every table the other steps open, so each of them can run; a step missing one of its
  // tables would change nothing.
  emptyTables({"ts1000", "tf1000", "ra1000", "vv1000", "kt1000", "vz1000", "az1000"});
  meterDefinitions({});
  historyTables(inst.dat1(), 11);
  ASSERT_EQ(inst.run({"017"}), 0);
  // The partner export has no server here: its failed statements are traced ("SQL ...") and left out.
  std::vector<std::string> steps;
  // Keeps only the step traces, in order, so the list does not depend on how many statements the
  // export attempted.
  for (const std::string& t : traces()) {
    if (!t.starts_with("SQL ")) steps.push_back(t);
  }
  EXPECT_THAT(steps, ElementsAre("Vertragsverl\xE4ngerung 1 Typ 1 01.06.26 -> 01.06.27", "TAMUXIS START",
                                 "TAMUXIS STOP", "EKVERTRAG START", "EKVERTRAG STOP", "PVAKT START", "PVAKT STOP",
                                 "LKAKT START", "LKAKT STOP", "Auftrag 017 ohne Fehler"));
  EXPECT_THAT(rows("lk1000", "LK00,LK01,LK02,LK04"), ElementsAre("500|7|11|1.0"));

  // Without the steps' settings only the history runs; job "023" works the pools with its trace.
  clearLogs();
  // The same installation with no [SONSTIGE] section.
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n");
  ASSERT_EQ(inst.run({"017"}), 0);
  EXPECT_THAT(traces(), ElementsAre("LKAKT START", "LKAKT STOP", "Auftrag 017 ohne Fehler"));
  clearLogs();
  ASSERT_EQ(inst.run({"023"}), 0);
  EXPECT_THAT(traces(), ElementsAre("PVAKT START", "PVAKT STOP", "Auftrag 023 ohne Fehler"));
}

// The history killed at each write of its table in turn: the next run ends where one run without a
// kill ends, no document counted twice.
TEST_F(ContractsProgramTest, AKilledHistoryRunIsCompletedByTheNext) {
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n");
  table("la1000", {{{"LA04", number(500)}}, {{"LA04", number(600)}}});
  table("as1000", {{{"AS04", number(11)}, {"AS06", number(7)}, {"AS10", text("R")}, {"AS13", day(2026, 1, 1)}},
                   {{"AS04", number(12)}, {"AS06", number(7)}, {"AS10", text("R")}, {"AS13", day(2026, 1, 2)}},
                   {{"AS04", number(13)}, {"AS06", number(8)}, {"AS10", text("G")}, {"AS13", day(2026, 1, 3)}}});
  std::vector<Row> positions;
  for (const char* key : {"0000011-001", "0000011-002", "0000012-001", "0000013-001"}) {
    // key[10] is the position digit. "0000011-002" is article 600 and the other positions are
    // article 500, so customer 7 gets 500 from documents 11 and 12 (2 + 2 = 4, last document 12)
    // and 600 from document 11 alone.
    positions.push_back({{"AP04", text(key)}, {"AP07", number(key[10] == '2' ? 600 : 500)}, {"AP13", number(2, 2)}});
  }
  table("ap1000", positions);
  table("lk1000", {});
  // Saves the empty history table and its index, so that each try below starts from the same
  // state.
  const std::string saved = inst.root() + "/lk1000.saved";
  std::filesystem::copy_file(tablePath("lk1000"), saved);
  std::filesystem::copy_file(index() + "/lk1001.ntx", saved + ".ntx");
  auto restore = [&] {
    std::filesystem::copy_file(saved, tablePath("lk1000"), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(saved + ".ntx", index() + "/lk1001.ntx",
                               std::filesystem::copy_options::overwrite_existing);
  };
  ASSERT_EQ(inst.run({"017"}), 0);
  // The result of a run that is not killed is the reference that every completed killed run must
  // reach.
  const std::vector<std::string> whole = rows("lk1000", "LK00,LK01,LK02,LK04");
  ASSERT_EQ(whole, (std::vector<std::string>{"500|7|12|4.0", "600|7|11|2.0", "500|8|13|2.0"}));
  int killed = 0;
  for (int write = 1; write < 100; ++write) {
    SCOPED_TRACE(write);
    // Each try restores the empty table and asks for the run to be killed at the given write of
    // the history table.
    restore();
    ::setenv("KORVAN_FILE_FAULT", ("pwrite:" + std::to_string(write) + ":kill@lk10").c_str(), 1);
    const int status = inst.run({"017"});
    ::unsetenv("KORVAN_FILE_FAULT");
    // A clean status means the run finished before reaching that write, so every write has been
    // tried.
    if (status == 0) break;
    ++killed;
    // The next run without a fault must succeed and end on exactly the uninterrupted rows,
    // counting no document twice.
    ASSERT_EQ(inst.run({"017"}), 0);
    EXPECT_EQ(rows("lk1000", "LK00,LK01,LK02,LK04"), whole);
  }
  // Makes sure the loop really killed runs at several writes and did not end on the first try.
  EXPECT_GT(killed, 3);
}

// Installation 0032 gets DAT1 pointing at ZAV, and the test places a second data set at OFFICE
// below the same root. LKAKT runs twice, and each history table must hold only its own document,
// 11 or 12.
TEST_F(ContractsProgramTest, Installation0032WorksTheOfficeDataSetAfterItsOwn) {
  const std::string zav = inst.root() + "/ZAV";
  const std::string office = inst.root() + "/OFFICE";
  inst.setIni("[SYSTEM]\r\nIDNR=0032\r\nDAT1=" + zav + "\r\nDAT2=" + dat2() + "\r\n");
  historyTables(zav, 11);
  historyTables(office, 12);
  ASSERT_EQ(inst.run({"017"}), 0);
  EXPECT_THAT(traces(), ElementsAre("LKAKT START", "LKAKT STOP", "EKVERTRAG START", "EKVERTRAG STOP", "PVAKT START",
                                    "PVAKT STOP", "LKAKT START", "LKAKT STOP", "Auftrag 017 ohne Fehler"));
  EXPECT_THAT(dump(zav + "/DATEN/lk1000.dbf", "LK02"), ElementsAre("11"));
  EXPECT_THAT(dump(office + "/DATEN/lk1000.dbf", "LK02"), ElementsAre("12"));
}

}  // namespace
}  // namespace tool::contracts
