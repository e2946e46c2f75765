// SPICAKT, SPICNEW and SPICINF against a real HTTP server whose download page changes from one
// request to the next, as the wholesaler's does while it makes a fresh list.
#include <gmock/gmock.h>
#include <algorithm>
#include <gtest/gtest.h>

#include "tool/prices/prices.h"
#include "tool/prices/prices_test_support.h"

namespace tool::prices::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The download page: cells 4 (archive), 5 (description), 6 (date), 11 (state) and 14 (link or state).
std::string page(const std::string& date, const std::string& cell11, const std::string& cell14) {
  // Only the cells the scanner reads carry test values; the others hold their own cell number as
  // filler.
  std::string html = "<html><body><h1>Downloads</h1>\n<table>\n<tr><td>1</td><td>2</td><td>3</td>\n";
  html += "<td><a href=\"../downloads2/files/txt-123456.ZIP\">txt-123456.zip</a></td>";
  html += "<td class=\"d\"><b>Preisliste Text</td><td>" + date + "</td>\n";
  html += "<td>7</td><td>8</td><td>9</td><td>10</td><td>" + cell11 + "</td><td>12</td><td>13</td>";
  html += "<td>" + cell14 + "</td></tr>\n</table></body></html>";
  return html;
}
// This is a relative link; the scanner resolves it to /downloads2/create.php5?kdnr=123456, as
// PageCells checks.
const std::string kCreate = "<a href=\"create.php5?kdnr=123456\">neu erstellen</a>";

// A fixed-width list line: each text at its first column.
std::string line(const std::vector<std::pair<size_t, std::string>>& parts) {
  // Starts from 250 blanks, and each text overwrites its width from its 1-based column, the same
  // numbering columns() reads with.
  std::string l(250, ' ');
  for (const auto& [column, text] : parts) l.replace(column - 1, text.size(), text);
  return l;
}

class SpicersTest : public PricesTest {
 protected:
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines = inst.trace();
    // Each trace line is compared from its fifth character on.
    for (std::string& l : lines) l = l.substr(4);
    return lines;
  }
  void makeArchive() {
    // The first line fills every field readLine reads. The second fills only article, text and
    // both prices, so its tier columns stay blank.
    const std::string list = line({{1, "S00001"},
                                   {25, "Ordner breit blau mit Griffloch Etikett"},
                                   {65, "1"},
                                   {72, "XY"},
                                   {77, "004500"},
                                   {83, "0012  "},
                                   {125, "Info"},
                                   {176, "4001234000011"},
                                   {195, "PAK"},
                                   {205, "    10"},
                                   {218, "0000400"},
                                   {225, "    50"},
                                   {238, "0000380"}}) +
                             "\r\n" + line({{1, "S00002"}, {25, "Papier"}, {77, "000600"}, {83, "000300"}}) + "\r\n";
    fs::create_directories(www() / "downloads2/files");
    const fs::path source = www() / "list.txt";
    writeFile(source.string(), list);
    // Python's zipfile writes the entry with a fixed entry time, which the reader turns into the
    // list date checked later in OS1000 and SP1000.
    const auto r = tests::support::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr(zipfile.ZipInfo('txt-123456.txt', (2026, 3, 10, 5, 0, 0)), open(sys.argv[2], 'rb').read())\n",
         (www() / "downloads2/files/txt-123456.ZIP").string(), source.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }
};

// State 1 needs "Text-Datei generiert" in cell 11 with the create link in cell 14. "Datei wird
// erstellt" in cell 14 gives 2, and a link with "-" in cell 11 gives 0. A page without the table
// gives no result, and a two-digit year is accepted as well.
TEST_F(SpicersTest, PageCells) {
  const std::optional<SpicersPage> ready = scanSpicersPage(page("10.03.2026", "Text-Datei generiert", kCreate));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->archivePath, "/downloads2/files/txt-123456.ZIP");
  EXPECT_EQ(ready->description, "Preisliste Text");
  EXPECT_EQ(ready->fileDate, base::Date::fromYmd(2026, 3, 10));
  EXPECT_EQ(ready->createLink, "/downloads2/create.php5?kdnr=123456");
  EXPECT_EQ(ready->state, 1);
  EXPECT_EQ(scanSpicersPage(page("09.03.26", "-", "Datei wird erstellt"))->state, 2);
  EXPECT_EQ(scanSpicersPage(page("09.03.26", "-", kCreate))->state, 0);
  EXPECT_FALSE(scanSpicersPage("<html>no table</html>"));
}

TEST_F(SpicersTest, OldListIsMadeAnewWaitedForAndRead) {
  link(1, "S00001", kSpicers, 10);
  link(2, "S00002", kSpicers);
  makeArchive();
  fs::create_directories(www() / "downloads2");
  // The numbered pages show the old list, then the new one in the making, and the plain page shows
  // the new list. The expected SEND, WAIT 2 and new-date trace lines come from going through them
  // in that order.
  writeFile((www() / "downloads2/downloads.php5.1").string(), page("01.03.2026", "Text-Datei generiert", kCreate));
  writeFile((www() / "downloads2/downloads.php5.2").string(), page("01.03.2026", "-", "Datei wird erstellt"));
  writeFile((www() / "downloads2/downloads.php5").string(), page("10.03.2026", "Text-Datei generiert", kCreate));
  openArticleTables();

  EXPECT_TRUE(SPICAKT(19, 7));
  closeArticleTables();

  const std::string requests = httpRequests();
  EXPECT_THAT(requests, HasSubstr("GET /downloads2/downloads.php5?kdnr=123456 HTTP/1.1 auth -"));
  EXPECT_THAT(requests, HasSubstr("GET /downloads2/create.php5?kdnr=123456 HTTP/1.1"));
  EXPECT_THAT(requests, HasSubstr("GET /downloads2/files/txt-123456.ZIP HTTP/1.1"));
  const std::vector<std::string> t = traceLines();
  EXPECT_THAT(t, Contains("SPICERS SEND |/downloads2/create.php5?kdnr=123456|"));
  EXPECT_THAT(t, Contains("SPICERS SCAN WAIT OFF FILE"));
  EXPECT_THAT(t, Contains("SPICERS READ FILE OK"));
  EXPECT_THAT(t, Contains("SPICERS WAIT 2"));
  EXPECT_THAT(t, Contains("SPICERS ALT   .  .   NEU 10.03.26"));
  EXPECT_EQ(t.back(), "SPICERS ENDE");

  // Pack prices of ten per unit; the tax flag "1" is the reduced rate; blank decimals count as 0.
  EXPECT_THAT(fields(dump("LA1000")[0]),
              ElementsAre("1", "Ordner breit blau", "1", "PAK", "1.20", "1.32", "2", "4.50", "4.8150"));
  EXPECT_THAT(
      dump("IM1170")[0],
      "S00001|Ordner breit blau mit|Griffloch Etikett|1|12.00|45.00|XY|Info|4001234000011|PAK|10|4.00|50|3.80|0|0.00");
  EXPECT_THAT(dump("SP1000"), ElementsAre("AUTOIMPORT 70003|20260310||1|10.00|4.00|50.00|3.80|0.00|0.00"));
  // The list date from the archive entry lands in the supplier's OS1000 record. Both the archive
  // and the extracted list are gone after a successful read.
  EXPECT_EQ(fields(dump("OS1000")[3])[7], "20260310");
  EXPECT_FALSE(fs::exists(zip("SPICDATA.ZIP")));
  EXPECT_FALSE(fs::exists(zip("txt-123456.txt")));
}

TEST_F(SpicersTest, InstallationKeepsItsPurchasePrices) {
  std::string ini = readFile(inst.ini());
  // "[SYSTEM]\r\n" is exactly ten characters, so replacing the first ten puts IDNR=0030 right
  // under the section header, as long as the file starts with it.
  inst.setIni(ini.replace(0, 10, "[SYSTEM]\r\nIDNR=0030\r\n"));
  job("015");
  // Checks that the changed IDNR is in effect after job 015, before SPICAKT runs.
  ASSERT_EQ(runSettings().CIDNR, "0030");
  link(1, "S00001", kSpicers, 10);
  makeArchive();
  // The archive is put straight into the zip folder, so SPICAKT reads it without any request.
  fs::copy_file(www() / "downloads2/files/txt-123456.ZIP", zip("SPICDATA.ZIP"));
  openArticleTables();
  EXPECT_TRUE(SPICAKT(19, 7));
  closeArticleTables();
  // The purchase price and unit differ from the first test's 1.20 and PAK because takePurchase
  // follows the installation's CIDNR.
  EXPECT_THAT(fields(dump("LA1000")[0]),
              ElementsAre("1", "Ordner breit blau", "1", "ST", "1.50", "1.65", "2", "4.50", "4.8150"));
  EXPECT_EQ(httpRequests(), "");  // an archive already there is read without asking
}

TEST_F(SpicersTest, PageThatNeverOffersTheListEndsAfterTwentyOnePasses) {
  fs::create_directories(www() / "downloads2");
  writeFile((www() / "downloads2/downloads.php5").string(), page("01.03.2026", "-", "Datei wird erstellt"));
  EXPECT_FALSE(SPICNEW("123456"));
  const std::vector<std::string> t = traceLines();
  // There are 21 scans against a last wait numbered 20, ending in a timeout and a false result.
  EXPECT_EQ(std::count(t.begin(), t.end(), "SPICERS SCAN WAIT OFF FILE"), 21);
  EXPECT_THAT(t, Contains("SPICERS WAIT 20"));
  EXPECT_EQ(t.back(), "ERROR SPICERS TIMEOUT");
}

// A download page that never ends is no page: the reader stops at a page's ceiling and says so.
TEST_F(SpicersTest, PageWithoutEndIsNoPage) {
  fs::create_directories(www() / "downloads2");
  writeFile((www() / "downloads2/downloads.php5").string(), "!endless");
  EXPECT_FALSE(SPICINF("123456"));
  const std::vector<std::string> t = traceLines();
  // The unreadable page shows as EMPTY for its URL in the trace, and SPICINF ends with the HTML
  // error.
  EXPECT_THAT(t, Contains(HasSubstr("/downloads2/downloads.php5?kdnr=123456| EMPTY")));
  EXPECT_EQ(t.back(), "ERROR SPICERS HTML");
}

}  // namespace
}  // namespace tool::prices::testing
