// Jobs "017" and "023" in the real program on office tables written with the table engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::ElementsAre;
using namespace testing;

class ContractsProgramTest : public ContractsTest {
 protected:
  // The history tables with one invoice of one article below a data root.
  void historyTables(const std::string& root, double document) {
    for (const auto& [name, rows] : std::vector<std::pair<std::string, std::vector<Row>>>{
             {"la1000", {{{"LA04", number(500)}}}},
             {"as1000",
              {{{"AS04", number(document)}, {"AS06", number(7)}, {"AS10", text("R")}, {"AS13", day(2026, 1, 1)}}}},
             {"ap1000",
              {{{"AP04", text("00000" + std::to_string(static_cast<int>(document)) + "-001")},
                {"AP07", number(500)},
                {"AP13", number(1, 2)}}}},
             {"lk1000", {}}}) {
      const OfficeTable& t = officeTableNamed(name);
      workAreas().closeAll();
      portal::testing::writeTable(root + "/DATEN/" + name + ".dbf", fieldsOf(t.fields), rows, t.indexes,
                                  root + "/INDEX");
    }
  }
};

TEST_F(ContractsProgramTest, Job017RunsItsStepsInOrder) {
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() +
              "\r\n[SONSTIGE]\r\nSET1=30\r\nSET2=1\r\nSET3=1\r\nSET4=1\r\n");
  table("tv1000", {{{"TV04", number(1)}, {"TV12", number(12)}, {"TV13", day(2025, 6, 1)}, {"TV14", day(2026, 6, 1)}}});
  emptyTables({"ts1000", "tf1000", "ra1000", "vv1000", "kt1000", "vz1000", "az1000"});
  meterDefinitions({});
  historyTables(inst.dat1(), 11);
  ASSERT_EQ(inst.run({"017"}), 0);
  EXPECT_THAT(traces(),
              ElementsAre("Vertragsverl\xE4ngerung 1 Typ 1 01.06.26 -> 01.06.27", "ERROR TAMUXIS nicht verfuegbar",
                          "EKVERTRAG START", "EKVERTRAG STOP", "PVAKT START", "PVAKT STOP", "LKAKT START", "LKAKT STOP",
                          "Auftrag 017 ohne Fehler"));
  EXPECT_THAT(rows("lk1000", "LK00,LK01,LK02,LK04"), ElementsAre("500|7|11|1.0"));

  // Without the steps' settings only the history runs; job "023" works the pools with its trace.
  clearLogs();
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n");
  ASSERT_EQ(inst.run({"017"}), 0);
  EXPECT_THAT(traces(), ElementsAre("LKAKT START", "LKAKT STOP", "Auftrag 017 ohne Fehler"));
  clearLogs();
  ASSERT_EQ(inst.run({"023"}), 0);
  EXPECT_THAT(traces(), ElementsAre("PVAKT START", "PVAKT STOP", "Auftrag 023 ohne Fehler"));
}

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
