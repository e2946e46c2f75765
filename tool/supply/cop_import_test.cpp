// Jobs "027" and "028": the real telmic runs the data program of [COP] DATA and imports the four
// platform files into office tables made with the engine; the tables are read back with python3-dbf
// and their index files checked against the records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/dbf/table.h"
#include "tests/support/as_user.h"
#include "tool/supply/supply.h"
#include "tool/supply/supply_test_support.h"

namespace tool::supply::testing {
namespace {

class CopImport : public OfficeTablesTest {
 protected:
  void SetUp() override {
    KORVAN_NEED_PEER(tests::support::missingPython("dbf"));
    OfficeTablesTest::SetUp();
    fs::create_directories(platformFolder());
    makeTable("IM1320",
              {{"IM00", 'N', 10},
               {"IM01", 'C', 13},
               {"IM02", 'C', 20},
               {"IM03", 'C', 30},
               {"IM04", 'C', 30},
               {"IM05", 'N', 6},
               {"IM06", 'N', 10, 2},
               {"IM07", 'N', 10, 2}},
              {{"IM1321", "IM01"}, {"IM1322", "LOWER(IM02)"}, {"IM1323", "IM00"}},
              {{{"IM00", num(1000)},
                {"IM01", chr("4000000000001")},
                {"IM02", chr("ALT-1")},
                {"IM03", chr("Altes Papier")},
                {"IM05", num(5)},
                {"IM06", num(3)},
                {"IM07", num(4)}}});
    makeTable("IM1321",
              {{"IM00", 'N', 10}, {"IM01", 'N', 10}, {"IM02", 'C', 20}, {"IM03", 'N', 10, 2}, {"IM04", 'N', 10, 2}},
              {{"IM1324", "IM00"}, {"IM1325", "LOWER(IM02)"}},
              {{{"IM00", num(1000)}, {"IM01", num(18)}, {"IM02", chr("ABC-1")}, {"IM03", num(3)}, {"IM04", num(4)}}});
    makeTable("IM1322", {{"IM00", 'N', 10}, {"IM01", 'C', 40}}, {{"IM1326", "IM00"}},
              {{{"IM00", num(18)}, {"IM01", chr("Alt & Co")}}});
    makeTable("IM1323", {{"IM00", 'N', 6}, {"IM01", 'C', 30}, {"IM02", 'C', 30}}, {{"IM1327", "IM00"}},
              {{{"IM00", num(5)}, {"IM01", chr("Papier")}, {"IM02", chr("A4")}}});
    makeTable("IM1324", {{"IM00", 'C', 30}}, {{"IM1328", "LOWER(IM00)"}}, {{{"IM00", chr("Ordnerregister")}}});
    inst.setIni("[COP]\r\nPATH=" + platformFolder() + "\r\n");
  }

  std::string platformFolder() const { return inst.root() + "/cop"; }

  // The four files as the platform's program leaves them: Windows code page, LF line ends.
  void writePlatformFiles(const std::string& folder) const {
    writeFile(folder + "/cop_kreditor.txt",
              "supplier_id\tsupplier_name\tsupplier_custno\tstreet\tzip\tcity\tphone\tmail\n"
              "17\tM\xFCller B\xFCrobedarf\t4711\tx\tx\tx\tx\tx\n"
              "18\tNeu & Co\t4712\tx\tx\tx\tx\tx\n"  // known: stays as it is
              "19\tKurz\t1\t2\n");                   // too few fields
    writeFile(folder + "/cop_groups.txt",
              "group_id\tg1\tg2\n"
              "5\tAnders\tX\n"  // known: only its stored name goes to the names
              "6\tOrdner\tHebel\n"
              "7\tPAPIER\tKopie\n"
              "8\tnur\n");
    writeFile(folder + "/cop_articles.txt",
              "cop_id\tean\tmanufacturer_aid\tx4\tx5\tdescription_short\tx7\tgroup_id\n"
              "1000\t4000000000002\tNEU-1\t\t\tNeu\t\t6\n"
              "1001\t4000000000019\tHP-305\t\t\tDruckerpatrone HP 305 schwarz original mit Chip\t\t6\n"
              "1002\t4000000000026\tBLK-A5\t\t\tBlock A5 kariert\t\t5\n"
              "1003\t4000000000033\t\t\t\tohne Nummer\t\t5\n");
    writeFile(folder + "/cop_prices.txt",
              "cop_id\tprice_amount\tcurrency\tsupplier_id\tsupplier_name\tsupplier_aid\tevp\tstock\n"
              "1001\t12,50\tEUR\t17\tM\xFCller\tHP305-M\t19,90\t5\n"
              "1001\t11,00\tEUR\t18\tAlt\tHP305-A\t18,00\t5\n"  // cheaper
              "1001\t14,00\tEUR\t18\tAlt\thp305-a\t18,50\t5\n"  // raised again: the low price stays
              "1002\t2,40\tEUR\t17\tM\xFCller\tBLOCK\t3,10\t9\n"
              "1002\t2,20\tEUR\t20\tNeu GmbH\tblock\t2,90\t9\n"  // the same number at another supplier
              "1000\t2,00\tEUR\t18\tAlt\tABC\t2,50\t1\n"         // not ABC-1
              "1002\t123456789,00\tEUR\t17\tM\xFCller\tBIG\t1,00\t1\n"
              "1009\t1,00\tEUR\t21\tFremd\tX-1\t1,50\t1\n"
              "1001\t1,00\n");
  }

  // The trace lines of the import, from "COP" on.
  std::vector<std::string> copTraces() const {
    std::vector<std::string> out;
    for (const std::string& line : inst.trace()) {
      const size_t at = line.find("COP ");
      if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
  }

  // Index files that do not match their table's records (rebuilt by the check).
  size_t indexFilesOutOfStep(const std::string& table, const std::vector<std::string>& indexes) const {
    auto t = platform::dbf::Table::open(daten(table), {});
    std::vector<std::string> files;
    for (const std::string& i : indexes) files.push_back(inst.dat1() + "/INDEX/" + i + ".NTX");
    t->setIndexes(files);
    return t->checkOrders();
  }
};

TEST_F(CopImport, FetchesThePlatformDataAndImportsIt) {
  // The data program leaves the files in its own folder, which is [COP] PATH.
  const std::string staging = inst.root() + "/staging";
  writePlatformFiles(staging);
  const std::string program = platformFolder() + "/copdata.sh";
  writeFile(program, "#!/bin/sh\npwd > started\ncp " + staging + "/*.txt .\n");
  fs::permissions(program, fs::perms::owner_all);
  inst.setIni("[COP]\r\nDATA=" + program + "\r\nPATH=" + platformFolder() + "\r\n");

  ASSERT_EQ(inst.run({"027"}), 0);
  EXPECT_EQ(readFile(platformFolder() + "/started"), platformFolder() + "\n");
  ASSERT_EQ(inst.run({"028"}), 0);

  EXPECT_THAT(copTraces(), ElementsAre("COP start " + program, "COP START", "COP KREDITOR OK", "COP WG OK",
                                       "COP ARTIKEL OK", "COP PREISE OK", "COP STOP"));
  EXPECT_THAT(inst.trace(), Contains(HasSubstr("ERROR FELD IM03 123456789 zu breit")));
  EXPECT_THAT(dump("IM1322"),
              ElementsAre("18|Alt & Co", "17|M\xC3\xBCller B\xC3\xBCrobedarf", "20|Neu GmbH", "21|Fremd"));
  EXPECT_THAT(dump("IM1323"), ElementsAre("5|Papier|A4", "6|Ordner|Hebel", "7|PAPIER|Kopie"));
  EXPECT_THAT(dump("IM1324"), ElementsAre("Ordnerregister", "Papier", "Ordner"));
  EXPECT_THAT(dump("IM1320"), ElementsAre("1000|4000000000001|ALT-1|Altes Papier||5|2.00|2.50",
                                          "1001|4000000000019|HP-305|Druckerpatrone HP 305 schwarz|original mit "
                                          "Chip|6|11.00|18.00",
                                          "1002|4000000000026|BLK-A5|Block A5 kariert||5|2.20|2.90"));
  EXPECT_THAT(dump("IM1321"),
              ElementsAre("1000|18|ABC-1|3.00|4.00", "1001|17|HP305-M|12.50|19.90", "1001|18|HP305-A|14.00|18.50",
                          "1002|20|BLOCK|2.20|2.90", "1000|18|ABC|2.00|2.50", "1009|21|X-1|1.00|1.50"));
  EXPECT_EQ(indexFilesOutOfStep("IM1320", {"IM1321", "IM1322", "IM1323"}), 0u);
  EXPECT_EQ(indexFilesOutOfStep("IM1321", {"IM1324", "IM1325"}), 0u);
  EXPECT_EQ(indexFilesOutOfStep("IM1322", {"IM1326"}), 0u);
  EXPECT_EQ(indexFilesOutOfStep("IM1323", {"IM1327"}), 0u);
  EXPECT_EQ(indexFilesOutOfStep("IM1324", {"IM1328"}), 0u);
  // The files stay for the next import.
  EXPECT_TRUE(fs::exists(platformFolder() + "/cop_prices.txt"));
}

// Each file is judged by its own header; without its tables or its folder nothing is imported.
TEST_F(CopImport, ReadsOnlyFilesWithTheirHeaderAndTables) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::vector<std::string> traces;
    std::vector<std::string> suppliers;
  };
  const std::vector<std::string> before = {"18|Alt & Co"};
  const std::vector<Case> cases = {
      {"wrong headers, no article file",
       [this] {
         writeFile(platformFolder() + "/cop_kreditor.txt",
                   "supplier_id\tsupplier_name\tsupplier_custno\t4\t5\t6\t7\n"
                   "30\tSieben\t1\t2\t3\t4\t5\t6\n");
         writeFile(platformFolder() + "/cop_groups.txt", "gruppe\tg1\tg2\n9\tNeu\tX\n");
         fs::remove(platformFolder() + "/cop_articles.txt");
       },
       {"COP START", "COP ERROR KREDITOR", "COP ERROR WG", "COP PREISE OK", "COP STOP"},
       {"18|Alt & Co", "17|M\xC3\xBCller", "20|Neu GmbH", "21|Fremd"}},
      {"a table missing", [this] { fs::remove(daten("IM1324")); }, {"COP START", "COP STOP"}, before},
      {"no folder set", [this] { inst.setIni("[COP]\r\nPATH=\r\n"); }, {"COP START", "COP STOP"}, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    writePlatformFiles(platformFolder());
    c.set();
    fs::remove(inst.traceLog());
    ASSERT_EQ(inst.run({"028"}), 0);
    EXPECT_EQ(copTraces(), c.traces);
    EXPECT_EQ(dump("IM1322"), c.suppliers);
    EXPECT_THAT(dump("IM1323"), ElementsAre("5|Papier|A4"));
  }
}

// Changes of existing records are made under their record locks; a record another program holds
// keeps what it has.
TEST_F(CopImport, RecordsHeldElsewhereAreLeftAlone) {
  writeFile(platformFolder() + "/cop_prices.txt",
            "cop_id\tprice_amount\tcurrency\tsupplier_id\tsupplier_name\tsupplier_aid\tevp\tstock\n"
            "1000\t1,00\tEUR\t18\tAlt\tabc-1\t1,50\t1\n");
  auto prices = platform::dbf::Table::open(daten("IM1321"), {});
  prices->gotoRecord(1);
  ASSERT_TRUE(prices->rlock());
  auto articles = platform::dbf::Table::open(daten("IM1320"), {});
  articles->gotoRecord(1);
  ASSERT_TRUE(articles->rlock());

  job("028");
  EXPECT_FALSE(COP2DBF());
  EXPECT_THAT(dump("IM1321"), ElementsAre("1000|18|ABC-1|3.00|4.00"));
  EXPECT_THAT(dump("IM1320"), ElementsAre("1000|4000000000001|ALT-1|Altes Papier||5|3.00|4.00"));

  // Once free, the offer comes in and is the lowest.
  prices->unlock();
  articles->unlock();
  EXPECT_FALSE(COP2DBF());
  EXPECT_THAT(dump("IM1321"), ElementsAre("1000|18|ABC-1|1.00|1.50"));
  EXPECT_THAT(dump("IM1320"), ElementsAre("1000|4000000000001|ALT-1|Altes Papier||5|1.00|1.50"));
}

// The data program runs with the tool's rights, so only when no one else can change it. The tool runs
// hidden, so the reason must reach the result log.
TEST_F(CopImport, ADataProgramOthersMayChangeIsNotRunAndTheResultLogSaysWhy) {
  const std::string program = platformFolder() + "/copdata.sh";
  writeFile(program, "#!/bin/sh\ntouch started\n");
  fs::permissions(program,
                  fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec);
  inst.setIni("[COP]\r\nDATA=" + program + "\r\nPATH=" + platformFolder() + "\r\n");

  ASSERT_EQ(inst.run({"027"}), 0);
  EXPECT_FALSE(fs::exists(platformFolder() + "/started"));
  EXPECT_THAT(tool::testing::logTexts(inst.resultLog()),
              ElementsAre("ERROR PROGRAMM " + program + ": others than its owner may write the file " + program +
                          " (owner " + tests::support::accountName(::geteuid()) +
                          ", mode 0775); replace it with a new file whose content you have checked"));
}

TEST_F(CopImport, WithoutADataProgramNothingRuns) {
  ASSERT_EQ(inst.run({"027"}), 0);
  EXPECT_THAT(copTraces(), IsEmpty());
  EXPECT_THAT(inst.trace(), Not(Contains(HasSubstr("nicht verfuegbar"))));
}

}  // namespace
}  // namespace tool::supply::testing
