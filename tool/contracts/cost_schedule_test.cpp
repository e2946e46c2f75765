// EKVERTRAG on office tables written with the table engine, the cost schedule read back with
// python3-dbf; one test runs job "017" in the real program and kills it at every write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tool/contracts/contracts.h"
#include "tool/contracts/contracts_test_support.h"

namespace tool::contracts {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

const char* const kScheduleFields = "KT04,KT05,KT06,KT07,KT08,KT09,KT10,KT11";

class CostScheduleTest : public ContractsTest {
 protected:
  CostScheduleTest() {
    // Contract 10 is billed quarterly up to 01.10.2025; contract 20 is a pool member billed through
    // its master 21 with the service flag; device 3 has no contract.
    table("tv1000", {{{"TV04", number(10)},
                      {"TV05", text("")},
                      {"TV13", day(2025, 1, 1)},
                      {"TV16", number(3)},
                      {"TV29", day(2025, 10, 1)}},
                     {{"TV04", number(20)}, {"TV05", text("POOL A  #001-001")}},
                     {{"TV04", number(21)},
                      {"TV05", text("POOL A  #001-000")},
                      {"TV13", day(2024, 1, 1)},
                      {"TV16", number(1)},
                      {"TV17", number(1)},
                      {"TV29", day(2025, 3, 1)}}});
    table("ts1000",
          {device(1, "K", 10, ""), device(2, "K", 20, "POOL A  #001"), device(3, "F", 0, ""), device(4, "K", 10, "")});
    table("tf1000",
          {{{"TF04", number(1)}, {"TF11", day(2025, 2, 15)}, {"TF12", day(2027, 1, 31)}, {"TF13", number(100, 2)}},
           {{"TF04", number(4)}, {"TF11", day(2025, 1, 1)}, {"TF12", day(2025, 5, 31)}, {"TF13", number(100, 2)}}});
    table("ra1000", {call(7001, 1, 2025, 3, 10, "Reparatur"), call(7002, 1, 2025, 3, 12, "Reparatur", 0),
                     call(7003, 1, 2025, 3, 14, "Kein Vertrag, bar bezahlt"), call(7004, 2, 2025, 2, 1, "Wartung"),
                     call(7005, 3, 2025, 4, 1, "Wartung")});
    table("vv1000", {{{"VV04", number(10)}, {"VV06", text("XYZ9")}}});
    // Device 4's financing ended in May, after its rows had reached October.
    table("kt1000", {{{"KT04", number(4)},
                      {"KT05", number(10)},
                      {"KT06", day(2025, 4, 1)},
                      {"KT07", text("ABC")},
                      {"KT08", text("900")},
                      {"KT10", number(600, 2)},
                      {"KT11", day(2025, 10, 1)}}});
    // Travel: the customer's price of "fz", halved; labour: the model's rate, halved.
    table("la1000", {{{"LA04", number(9001)}, {"LA05", text("FZ")}, {"LA23", number(10, 2)}, {"LA33", number(40, 2)}},
                     {{"LA04", number(9002)}, {"LA05", text("az")}, {"LA23", number(20, 2)}, {"LA33", number(60, 2)}}});
    table("kp1000", {{{"KP04", number(5000)}, {"KP05", number(9001)}, {"KP07", number(30, 2)}}});
    table("op1000", {});
    table("tm1000", {{{"TM04", text("MX1")}, {"TM07", number(80, 2)}}});
  }

  static Row device(double id, const char* kind, double contract, const char* group) {
    return {{"TS04", number(id)},
            {"TS05", text(kind)},
            {"TS06", text(id == 3 ? "DEF77" : "ABC123")},
            {"TS08", number(5000)},
            {"TS11", text("12345 Musterstadt")},
            {"TS12", text("MX1")},
            {"TS16", number(contract)},
            {"TS31", text(group)}};
  }

  static Row call(double id, double device, int y, int m, int d, const char* what, double state = 1) {
    return {{"RA04", number(id)},   {"RA06", number(device)},   {"RA09", text(what)},
            {"RA14", day(y, m, d)}, {"RA03", day(y, m, d + 1)}, {"RA18", number(2, 2)},
            {"RA19", number(1)},    {"RA24", number(50, 2)},    {"RA28", number(state)}};
  }

  std::vector<std::string> schedule() { return rows("kt1000", kScheduleFields); }
};

TEST_F(CostScheduleTest, FinancingPeriodsUpToTheBilledDateAndCostedCallsAreAddedOnce) {
  EKVERTRAG();
  // Device 1: February to April, then whole quarters up to the billed date, at the contract's cost
  // centre; its call at 50 + 2 hours x 40 + 15 travel, type "904" (a contract without the service
  // flag). Device 2 (pool, master with the service flag): "901"; device 3 (no contract): "901" at the
  // device's cost centre. Device 4: the row past the financing's end cut back to its end.
  const std::vector<std::string> expected = {
      "4|10|2025-04-01|ABC|900||200.0|2025-06-01",     "1|10|2025-02-01|XYZ|900|0|200.0|2025-04-01",
      "1|10|2025-04-01|XYZ|900|0|300.0|2025-07-01",    "1|10|2025-07-01|XYZ|900|0|300.0|2025-10-01",
      "1|10|2025-03-10|XYZ|904|7001|145.0|2025-03-11", "2|21|2025-02-01|ABC|901|7004|145.0|2025-02-02",
      "3|0|2025-04-01|DEF|901|7005|145.0|2025-04-02",
  };
  EXPECT_EQ(schedule(), expected);
  EXPECT_THAT(traces(), ElementsAre("EKVERTRAG START", "EK AFA TSID 4 IST 01.10.25 SOLL 31.05.25", "EKVERTRAG STOP"));

  clearLogs();
  EKVERTRAG();
  EXPECT_EQ(schedule(), expected);
  EXPECT_THAT(traces(), ElementsAre("EKVERTRAG START", "EKVERTRAG STOP"));
}

TEST_F(CostScheduleTest, ACallRowWithoutContractTakesTheOneCarriedFromAnEarlierCall) {
  EKVERTRAG();
  // Two later calls of device 1 were costed without a contract; the one marked "kst" stays so.
  table("ra1000", {call(7001, 1, 2025, 3, 10, "Reparatur"), call(7006, 1, 2025, 4, 1, "Reparatur"),
                   call(7007, 1, 2025, 4, 2, "KST intern")});
  {
    auto kt = platform::dbf::Table::open(tablePath("kt1000"));
    std::vector<std::string> indexes;
    for (const char* name : {"kt1001", "kt1002", "kt1003", "kt1004"}) indexes.push_back(index() + "/" + name + ".ntx");
    kt->setIndexes(indexes);
    for (double id : {7006, 7007}) {
      kt->appendRecord({{"KT04", number(1)},
                        {"KT05", number(0)},
                        {"KT06", day(2025, 4, 1)},
                        {"KT08", text("904")},
                        {"KT09", number(id)},
                        {"KT10", number(1, 2)}});
      kt->unlock();
    }
  }
  clearLogs();
  EKVERTRAG();
  EXPECT_THAT(rows("kt1000", "KT09,KT05"), ::testing::IsSupersetOf({"7001|10", "7006|10", "7007|0"}));
  EXPECT_THAT(traces(), ElementsAre("EKVERTRAG START", "EK RAID 7006 TVID 10 01.04.25", "EKVERTRAG STOP"));
}

TEST_F(CostScheduleTest, CostTypesByInstallationDeviceKindAndPool) {
  struct Case {
    const char* id;
    std::vector<std::string> types;  // KT08 of the new rows, devices 1 to 4 in order
  };
  const Case cases[] = {
      {"0042", {"900", "900", "900", "904", "901", "901", "900"}},
      {"0022", {"910", "910", "910", "914", "911", "921", "910"}},
      {"0024", {"910", "910", "910", "914", "911", "921", "910"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    useInstallation(c.id);
    table("kt1000", {});
    EKVERTRAG();
    EXPECT_EQ(rows("kt1000", "KT08"), c.types);
  }
  // A pool device of installation 0022 is "913" whatever its kind; 0042 replaces the third digit.
  table("tf1000",
        {{{"TF04", number(2)}, {"TF11", day(2025, 1, 1)}, {"TF12", day(2027, 1, 31)}, {"TF13", number(10, 2)}}});
  for (const auto& [id, type] : {std::pair{"0022", "913"}, std::pair{"0042", "903"}}) {
    useInstallation(id);
    table("kt1000", {});
    EKVERTRAG();
    EXPECT_THAT(rows("kt1000", "KT04,KT08"), ::testing::Contains(std::string("2|") + type)) << id;
  }
}

TEST_F(CostScheduleTest, AMissingTableChangesNothing) {
  std::filesystem::remove(daten() + "/vv1000.dbf");
  EKVERTRAG();
  EXPECT_EQ(schedule().size(), 1u);
  EXPECT_THAT(traces(), ElementsAre("EKVERTRAG START", "EKVERTRAG STOP"));
}

// The real program is killed at each write to the cost schedule's files in turn; every row left is
// whole, and the next run completes the schedule as one run without a kill makes it.
TEST_F(CostScheduleTest, AKilledRunLeavesWholeRowsAndTheNextRunCompletesTheSchedule) {
  inst.setIni("[SYSTEM]\r\nIDNR=0042\r\nDAT2=" + dat2() + "\r\n[SONSTIGE]\r\nSET3=1\r\n");
  const std::filesystem::path saved = inst.root() + "/saved";
  std::filesystem::create_directories(saved);
  std::filesystem::copy(inst.dat1() + "/DATEN", saved / "DATEN", std::filesystem::copy_options::recursive);
  std::filesystem::copy(inst.dat1() + "/INDEX", saved / "INDEX", std::filesystem::copy_options::recursive);
  auto restore = [&] {
    for (const char* folder : {"DATEN", "INDEX"}) {
      std::filesystem::remove_all(inst.dat1() + "/" + folder);
      std::filesystem::copy(saved / folder, inst.dat1() + "/" + folder, std::filesystem::copy_options::recursive);
    }
  };
  ASSERT_EQ(inst.run({"017"}), 0);
  const std::vector<std::string> whole = schedule();
  ASSERT_EQ(whole.size(), 7u);

  int killed = 0;
  for (int write = 1; write < 200; ++write) {
    SCOPED_TRACE(write);
    restore();
    ::setenv("KORVAN_FILE_FAULT", ("pwrite:" + std::to_string(write) + ":kill@kt10").c_str(), 1);
    const int status = inst.run({"017"});
    ::unsetenv("KORVAN_FILE_FAULT");
    if (status == 0) break;
    ++killed;
    for (const std::string& row : schedule()) EXPECT_NE(row.substr(0, 2), "0|") << row;
    ASSERT_EQ(inst.run({"017"}), 0);
    EXPECT_EQ(schedule(), whole);
  }
  EXPECT_GT(killed, 8);
}

}  // namespace
}  // namespace tool::contracts
