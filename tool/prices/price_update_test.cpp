// PREISLISTEN: when the daily update is due, what a run records, and job "015" through the real
// telmic against the three suppliers' servers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/prices/prices.h"
#include "tests/support/environment.h"
#include "tool/prices/prices_test_support.h"

namespace tool::prices::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class PriceUpdateTest : public PricesTest {
 protected:
  // Writes DAT1, the notice user INFO=7 and the given [PREISE] lines as the whole settings file,
  // then makes the tool forget the settings it holds so that the next reads see this text.
  void settings(const std::string& preise) {
    inst.setIni("[SYSTEM]\r\nDAT1=" + inst.dat1() + "\r\n[PREISE]\r\nINFO=7\r\n" + preise);
    tool::forgetSettings();
  }
  // Without Spicers' record, for runs that should not poll its page.
  void withoutSpicers() {
    // Record 4 is locked, deleted and committed from a separate handle before any run opens
    // OS1000; if the lock fails, ASSERT_TRUE ends the helper.
    auto os = platform::dbf::Table::open(daten("OS1000"), {});
    os->gotoRecord(4);
    ASSERT_TRUE(os->rlock());
    os->deleteRecord();
    os->commit();
    os->close();
  }
  std::vector<std::string> traceLines() const {
    std::vector<std::string> lines = inst.trace();
    // Drops the four-character job column so that lines compare by their text alone.
    for (std::string& l : lines) l = l.substr(4);
    return lines;
  }
};

TEST_F(PriceUpdateTest, DueOnceADayFromTheHourOrAtOnceOnRequest) {
  withoutSpicers();
  struct Case {
    std::string preise;
    std::string now;
    bool forced;
    bool runs;
  };
  // A run needs a stored date before today and the clock at or past TIME (default 7). A request
  // uses the day before and hour 1 instead, which is why it still waits until hour 1.
  const Case cases[] = {
      {"", "2026-03-10 08:00:00", false, false},                   // empty date: switched off
      {"", "2026-03-10 08:00:00", true, true},                     // the request switches it on
      {"DATE=20260309\r\n", "2026-03-10 06:59:59", false, false},  // before the default hour 7
      {"DATE=20260309\r\n", "2026-03-10 07:00:00", false, true},
      {"DATE=20260309\r\nTIME=9\r\n", "2026-03-10 08:30:00", false, false},
      {"DATE=20260310\r\n", "2026-03-10 08:00:00", false, false},  // already today
      {"DATE=20260310\r\n", "2026-03-10 00:30:00", true, false},   // the request's hour is 1
      {"DATE=20260310\r\n", "2026-03-10 01:00:00", true, true},
  };
  for (const Case& c : cases) {
    settings(c.preise);
    setClock(c.now, 0);
    // The trace is removed before each case, so front() is that case's first line.
    std::filesystem::remove(inst.traceLog());
    EXPECT_EQ(PREISLISTEN(c.forced), c.runs) << c.preise << c.now;
    EXPECT_EQ(traceLines().front() == "ERROR PREISLISTEN DATETIME", !c.runs) << c.preise << c.now;
    // substr(5, 8) takes the eight digits after "DATE=", the value that must survive a refused
    // run.
    const std::string before = c.preise.empty() ? "" : c.preise.substr(5, 8);
    EXPECT_EQ(GETINI("PREISE", "DATE", ""), c.runs ? "20260310" : before) << c.preise << c.now;
    // Every way out of PREISLISTEN, refused, failed or finished, must leave no work area open.
    EXPECT_TRUE(workAreas().areas().empty());
  }
}

TEST_F(PriceUpdateTest, MissingTableLeavesTheDate) {
  settings("DATE=20260309\r\n");
  // Without this index the last of the six tables fails to open; the five already open must be
  // closed, and DATE stays because SETINI comes after the opens.
  std::filesystem::remove(inst.dat1() + "/INDEX/SP1002.NTX");
  EXPECT_FALSE(PREISLISTEN(false));
  EXPECT_THAT(traceLines(), ElementsAre("ERROR DBFOPEN PREISLISTEN"));
  EXPECT_EQ(GETINI("PREISE", "DATE", ""), "20260309");
  EXPECT_TRUE(workAreas().areas().empty());
}

TEST_F(PriceUpdateTest, NoticeOfNewPrices) {
  EXPECT_TRUE(LAGERINFO("B\x81roring"));
  EXPECT_THAT(tool::testing::logTexts(inst.resultLog()), ElementsAre("B\x81roring ARTIKEL UPDATE"));
  // The notice goes to user 7, taken from INFO in the settings, preceded by the date and a CR LF.
  EXPECT_EQ(readFile(inst.dat1() + "/INDEX/XX1007.NTX"), "\r\n10.03.26 Achtung neue B\x81roring Preise!\r\n");
}

TEST_F(PriceUpdateTest, JobRunsEverySupplierThroughTheRealProgram) {
  // Only the cooperative's host is set; the second supplier's list comes through the harness's FTP
  // root, and the third's archive is placed in ZIP beforehand.
  settings("DATE=20260309\r\nRINGHOST=127.0.0.1:" + std::to_string(http_->port()) + "\r\n");
  link(1, "R-1", kRing);
  link(2, "A-2", kAlka);
  link(3, "S00003", kSpicers);
  std::string ring = "R-1,,x,Ordner,,x,1,ST,1.50,3.40";
  // Twelve more commas bring the ten given fields to 22.
  for (int n = 10; n < 22; ++n) ring += ",";
  const fs::path source = www() / "ring.txt";
  writeFile(source.string(), ring + "\n");
  fs::create_directories(www() / "downloads/br");
  const fs::path spicersList = inst.data() + "/ZIP/txt-123456.txt";
  std::string spicers(250, ' ');
  spicers.replace(0, 6, "S00003");
  // Columns 77 to 88 hold two six-digit implied-decimal prices, 88.00 and 40.00, which the checks
  // below find as the list and purchase price.
  spicers.replace(76, 12, "008800004000");
  writeFile(spicersList.string(), spicers + "\r\n");
  // python3's zipfile packs the cooperative's text as ascii-2.txt on the web server and the
  // fixed-width text into the ZIP folder's archive.
  ASSERT_EQ(
      tests::support::runCommand(
          {"/usr/bin/python3", "-c",
           "import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'ascii-2.txt')\n"
           "with zipfile.ZipFile(sys.argv[3], 'w') as z: z.write(sys.argv[4], 'txt-123456.txt')\n",
           (www() / "downloads/br/ascii-2.zip").string(), source.string(), zip("SPICDATA.ZIP"), spicersList.string()})
          .exitCode,
      0);
  // The plain text is removed so that only the archive reaches the run, and the last check can
  // expect ZIP to be empty.
  fs::remove(spicersList);
  writeFile((ftpRoot(0) / "pl/plalkawws.txt").string(), "<!\nID=A-2\nNETPRICE=3.00\nCATPRICE=6.50\n!>\n");
  writeFile(inst.root() + "/clock", "2026-03-10 07:30:00 0\n");
  // The separate program reads its time from the file named by this variable, which is set only
  // for this scope.
  tests::support::ScopedVariable clock("KORVAN_FAKE_CLOCK", inst.root() + "/clock");

  // Job 015 runs the whole update in its own process: downloads, imports, notices and the final
  // commit.
  EXPECT_EQ(inst.run({"015"}), 0);

  EXPECT_THAT(tool::testing::logTexts(inst.resultLog()),
              ElementsAre("B\x81roring ARTIKEL UPDATE", "Alka ARTIKEL UPDATE", "Spicers ARTIKEL UPDATE"));
  EXPECT_EQ(readFile(inst.dat1() + "/INDEX/XX1007.NTX"),
            "\r\n10.03.26 Achtung neue B\x81roring Preise!\r\n\r\n10.03.26 Achtung neue Alka Preise!\r\n"
            "\r\n10.03.26 Achtung neue Spicers Preise!\r\n");
  const std::vector<std::string> la = dump("LA1000");
  EXPECT_EQ(fields(la[0])[7], "3.40");
  EXPECT_EQ(fields(la[1])[7], "6.50");
  EXPECT_EQ(fields(la[2])[7], "88.00");
  EXPECT_EQ(fields(la[2])[4], "40.00");
  EXPECT_THAT(readFile(inst.ini()), ::testing::HasSubstr("DATE=20260310"));
  EXPECT_THAT(inst.trace(), Not(Contains(::testing::HasSubstr("nicht verfuegbar"))));
  // Each list file, downloaded or unpacked, was removed after it was read.
  EXPECT_TRUE(fs::is_empty(inst.data() + "/ZIP"));
}

// One price too wide for its field, in BUERORING's list and in ALKA's, between good ones: that line is
// left out whole with a result-log line, the others are taken, and the run ends normally.
TEST_F(PriceUpdateTest, LineWithAPriceTooWideIsLeftOut) {
  withoutSpicers();
  settings("DATE=20260309\r\nRINGHOST=127.0.0.1:" + std::to_string(http_->port()) + "\r\n");
  link(1, "R-1", kRing);
  link(2, "R-2", kRing);
  link(2, "A-2", kAlka);
  link(3, "A-3", kAlka);
  const std::string blanks(12, ',');
  const fs::path source = www() / "ring.txt";
  writeFile(source.string(),
            "R-1,,x,Ordner,,x,1,ST,1.50,3.40" + blanks + "\nR-2,,x,Papier,,x,1,ST,12345678.90,6.10" + blanks + "\n");
  fs::create_directories(www() / "downloads/br");
  ASSERT_EQ(
      tests::support::runCommand({"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.write(sys.argv[2], 'ascii-2.txt')\n",
                                  (www() / "downloads/br/ascii-2.zip").string(), source.string()})
          .exitCode,
      0);
  // 9999999.995 does not fit LL09; A-3's line after it is still taken.
  writeFile(
      (ftpRoot(0) / "pl/plalkawws.txt").string(),
      "<!\nID=A-2\nNETPRICE=9999999.995\nCATPRICE=6.50\n!>\n<!\nID=A-3\nNETPRICE=41.00\nCATPRICE=82.50\nBME=ST\n!>\n");
  writeFile(inst.root() + "/clock", "2026-03-10 07:30:00 0\n");
  tests::support::ScopedVariable clock("KORVAN_FAKE_CLOCK", inst.root() + "/clock");

  EXPECT_EQ(inst.run({"015"}), 0);

  EXPECT_THAT(tool::testing::logTexts(inst.resultLog()),
              ElementsAre("ERROR PREISE R-2 FELD IM05 12345678.9 zu breit", "B\x81roring ARTIKEL UPDATE",
                          "ERROR PREISE A-2 FELD LL09 9999999.995 zu breit", "Alka ARTIKEL UPDATE"));
  // LA22 and LA33 of the three articles, LL09 of the four links, as python3-dbf reads them.
  const std::vector<std::string> la = dump("LA1000");
  ASSERT_EQ(la.size(), 3u);
  // 1.50 plus the 10 % surcharge is 1.65; 3.40 gross with 19 % is 4.0460.
  EXPECT_THAT(fields(la[0]), ElementsAre("1", "Ordner breit blau", "1", "ST", "1.50", "1.65", "1", "3.40", "4.0460"));
  // Article 2 keeps its stored values because the lines of both its links, R-2 and A-2, were
  // refused.
  EXPECT_THAT(fields(la[1]),
              ElementsAre("2", "Papier A4 weiss 500 Blatt", "1", "ST", "3.00", "3.30", "1", "6.00", "7.1400"));
  // 41.00 × 1.10 = 45.10 and 82.50 × 1.19 = 98.1750.
  EXPECT_THAT(fields(la[2]), ElementsAre("3", "Toner schwarz", "1", "ST", "41.00", "45.10", "1", "82.50", "98.1750"));
  std::vector<std::string> prices;
  for (const std::string& line : dump("LL1000")) prices.push_back(fields(line)[1] + " " + fields(line)[3]);
  // The refused lines' links show 0.00, and the taken ones show the supplier's purchase price.
  EXPECT_THAT(prices, ElementsAre("R-1 1.50", "R-2 0.00", "A-2 0.00", "A-3 41.00"));
  EXPECT_THAT(readFile(inst.ini()), ::testing::HasSubstr("DATE=20260310"));
}

}  // namespace
}  // namespace tool::prices::testing
