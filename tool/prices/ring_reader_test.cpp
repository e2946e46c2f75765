// RINGAKT against a real HTTP server: the archive fetched with Basic authorisation, the list in the
// import table, the articles updated, the files gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/prices/prices.h"
#include "tool/prices/prices_test_support.h"

namespace tool::prices::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Writes a zip archive with python's zipfile (an independent writer), entries dated 09.03.2026.
void makeZip(const fs::path& archive, const std::string& entry, const std::string& content) {
  // The content is written beside the archive for python to read, then removed.
  const fs::path source = archive.string() + ".content";
  writeFile(source.string(), content);
  // The fixed entry time 2026-03-09 06:00 is what OS12 must show as 20260309.
  const auto r = tests::support::runCommand(
      {"/usr/bin/python3", "-c",
       "import sys, zipfile\n"
       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.writestr(zipfile.ZipInfo(sys.argv[2], (2026, 3, 9, 6, 0, 0)), open(sys.argv[3], 'rb').read())\n",
       archive.string(), entry, source.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  fs::remove(source);
}

std::string fields22(const std::string& head) {
  std::string line = head;
  // Twelve commas turn a 10-field head into 22 fields, one short of the 23 that carry tiers.
  for (int n = 10; n < 22; ++n) line += ",";
  return line;
}

class RingReaderTest : public PricesTest {
 protected:
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines = inst.trace();
    // The first four characters of each trace line are cut off so that the messages can be matched
    // as written.
    for (std::string& l : lines) l = l.substr(4);
    return lines;
  }
};

TEST_F(RingReaderTest, ListFromTheServerIntoImportTableAndArticles) {
  link(1, "R-1", kRing);
  link(2, "R-2", kRing);
  link(3, "R-3", kRing);
  // The lines cover a 1252 umlaut, a 23-field line with two tiers, a quoted first text with a
  // comma and over 30 characters, and a line too short to import.
  const std::string list = fields22("R-1,4001234000011,x,Ordner,B\xfcro,x,1,ST,1.80,3.50") + "\n" +
                           "R-2,,x,Papier,A4,x,5,PAK,3.00,6.00,,,,,,,,,,10,5.50,50,5.20\n" +  // 23 fields: tier prices
                           fields22("\"R-3\",,x,\"Toner, schwarz fuer Laserdrucker XL\",\"2000 Seiten\",x,1,ST,41,85") +
                           "\n" + "kaputt,zeile\n";
  fs::create_directories(www() / "downloads/br");
  makeZip(www() / "downloads/br/ascii-2.zip", "ascii-2.txt", list);
  openArticleTables();

  EXPECT_TRUE(RINGAKT(19, 7));
  closeArticleTables();

  // Fields IM00..IM07, then IM10, IM12, IM14, IM11, IM13, IM15: tier fields only from a line with them.
  EXPECT_THAT(dump("IM1240"),
              ElementsAre("R-1|Ordner|B\xc3\xbcro|1.00|ST|1.80|3.50|4001234000011||||||",
                          "R-2|Papier|A4|5.00|PAK|3.00|6.00||10|50|0|5.50|5.20|0.00",
                          "R-3|Toner schwarz fuer|Laserdrucker XL2000 Seiten|1.00|ST|41.00|85.00|||||||"));
  // Article 1: purchase 1.80, LA23 1.80 + 10 % = 1.98, list 3.50 and LA34 3.50 × 1.19 = 4.1650.
  EXPECT_THAT(fields(dump("LA1000")[0]),
              ElementsAre("1", "Ordner breit blau", "1", "ST", "1.80", "1.98", "1", "3.50", "4.1650"));
  EXPECT_THAT(fields(dump("LA1000")[2]),
              ElementsAre("3", "Toner schwarz", "1", "ST", "41.00", "45.10", "1", "85.00", "101.1500"));
  // Only R-2 had tiers, so it gives the one SP1000 record: limits 10 and 50, prices 5.50 and 5.20.
  EXPECT_THAT(dump("SP1000"), ElementsAre("AUTOIMPORT 70001|20260310||2|10.00|5.50|50.00|5.20|0.00|0.00"));
  // R-1 is the only line with a bar code.
  EXPECT_THAT(dump("BC1000"), ElementsAre("AUTOIMPORT|20260310|1|4001234000011|1"));
  // Index 7 is OS12 of record 1, the list date taken from the zip entry.
  EXPECT_EQ(fields(dump("OS1000")[0])[7], "20260309");
  EXPECT_THAT(traceLines(), Contains("BUERORING START"));
  EXPECT_THAT(traceLines(), Contains("BUERORING CONNECT HTTP"));
  // There was no earlier list date, so "ALT" shows blanks; "NEU" is the entry's date.
  EXPECT_THAT(traceLines(), Contains("BUERORING ALT   .  .   NEU 09.03.26"));
  EXPECT_THAT(traceLines(), Contains("ERROR kaputt,zeile"));
  EXPECT_EQ(traceLines().back(), "BUERORING ENDE");
  // The Basic credentials come from OS10 and OS09, since OS13 and OS14 are empty.
  EXPECT_THAT(httpRequests(),
              HasSubstr("GET /downloads/br/ascii-2.zip HTTP/1.1 auth ring-user:ring-pw agent Client (MSIE 6.0)"));
  // Both the downloaded archive and the extracted list are gone after the run.
  EXPECT_FALSE(fs::exists(zip("RINGDATA.ZIP")));
  EXPECT_FALSE(fs::exists(zip("ascii-2.txt")));
  EXPECT_TRUE(fs::exists(inst.dat1() + "/INDEX/IM1241.NTX"));
  EXPECT_TRUE(fs::exists(inst.dat1() + "/INDEX/IM1242.NTX"));
}

TEST_F(RingReaderTest, RefusedDownloadStillReadsAListLeftFromEarlier) {
  // OS13/OS14 win over OS10/OS09: the server refuses them.
  auto os = platform::dbf::Table::open(daten("OS1000"), {});
  os->gotoRecord(1);
  ASSERT_TRUE(os->rlock());
  os->putField("OS13", chr("other"));
  os->commit();
  os->close();
  fs::create_directories(www() / "downloads/br");
  // This archive must not be read, since the download is refused.
  makeZip(www() / "downloads/br/ascii-2.zip", "ascii-2.txt", "never,read\n");
  link(1, "R-1", kRing);
  // A list already extracted into the ZIP folder before the run.
  writeFile(zip("ascii-2.txt"), fields22("R-1,,x,Ordner,,x,1,ST,1.50,3.90") + "\n");
  openArticleTables();

  EXPECT_TRUE(RINGAKT(19, 7));
  closeArticleTables();
  EXPECT_THAT(traceLines(), Contains("ERROR BUERORING CONNECT HTTP"));
  EXPECT_THAT(traceLines(), Contains("ERROR FILE " + zip("RINGDATA.ZIP")));
  EXPECT_THAT(httpRequests(), HasSubstr("auth other:"));
  EXPECT_FALSE(fs::exists(zip("RINGDATA.ZIP")));  // the refusal page is no archive
  // Index 7 is LA33; 3.90 comes from the earlier list.
  EXPECT_EQ(fields(dump("LA1000")[0])[7], "3.90");
  EXPECT_EQ(dump("IM1240").size(), 1u);
}

TEST_F(RingReaderTest, ImportTableInUseLeavesArticlesAndDropsTheList) {
  link(1, "R-1", kRing);
  writeFile(zip("ascii-2.txt"), fields22("R-1,,x,Ordner,,x,1,ST,1.50,3.90") + "\n");
  // A second handle on IM1240 keeps the import table in use during the run.
  auto held = platform::dbf::Table::open(daten("IM1240"), {});
  openArticleTables();
  EXPECT_FALSE(RINGAKT(19, 7));
  closeArticleTables();
  EXPECT_THAT(traceLines(), Contains("ERROR BUERORING PREISLISTE OFFEN"));
  EXPECT_THAT(traceLines(), Not(Contains("ERROR FILE " + zip("ascii-2.txt"))));
  EXPECT_FALSE(fs::exists(zip("ascii-2.txt")));
  // LA33 keeps the 3.0 it was created with.
  EXPECT_EQ(fields(dump("LA1000")[0])[7], "3.00");
}

}  // namespace
}  // namespace tool::prices::testing
