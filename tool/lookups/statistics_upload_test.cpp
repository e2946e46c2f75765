// The statistics upload: office tables made with our engine, a pyftpdlib server on 127.0.0.1 started
// by this program, the zip that arrives read back with Python's zipfile; in this process and as the
// real telmic (job 007).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/ftp_peer.h"
#include "tool/lookups/lookups.h"
#include "tool/lookups/lookups_test_support.h"
#include "tool/notices.h"

namespace tool::lookups::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The user and password the local FTP server is started with. setIni writes them into the settings
// as USER and CODE, so a run can log in unless a case replaces them.
constexpr const char* kUser = "gfk";
constexpr const char* kPassword = "Markt-17";

class StatisticsUpload : public LookupTest {
 protected:
  // One server serves the whole suite. It is started only when missingPython reports nothing
  // missing for pyftpdlib, so otherwise ftp_ stays null.
  static void SetUpTestSuite() {
    LookupTest::SetUpTestSuite();
    missing_ = missingPython("pyftpdlib");
    if (missing_.empty()) ftp_ = std::make_unique<FtpPeer>(kUser, kPassword);
  }
  // The server is stopped before the base suite is torn down, the reverse of the start order.
  static void TearDownTestSuite() {
    ftp_.reset();
    LookupTest::TearDownTestSuite();
  }

  void SetUp() override {
    LookupTest::SetUp();
    // This must come before any use of ftp_, which is null whenever pyftpdlib is missing.
    KORVAN_NEED_PEER(missing_);
    // A port of zero means the server did not come up; its log is printed to show why.
    ASSERT_GT(ftp_->port(), 0) << ftp_->log();
    // Tests that expect an empty server root rely on this reset of what earlier tests uploaded.
    ftp_->clear();
    // The zip names the tests expect start with this participant number 0815, not with the 0042
    // that setIni writes into [SYSTEM].
    setIni("IDNR=0815\r\nINFO=7\r\nHOST=" + ftpHost() + "\r\nUSER=gfk\r\nCODE=" + kPassword + "\r\n");
    makeOffice();
  }

  static std::string ftpHost() { return ftp_->host(); }
  static fs::path serverRoot() { return ftp_->root(); }

  void setIni(const std::string& gfk) {
    // Settings are CR LF separated sections. [SYSTEM] stays fixed and only the [GFK] part varies
    // between tests; every change also re-registers job 007.
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n[GFK]\r\n" + gfk);
    job("007");
  }

  // Articles 11 and 33 are the only ones with suppliers (K-4711 and K-0815) in LL1000, so the
  // report lines of T-2 and Z-44 carry an empty supplier column.
  void makeOffice() {
    makeTable("AS1000", "AS04 N8,AS10 C1,AS13 D,AS35 C12", {{"AS1001", "AS04"}});
    makeTable("AP1000", "AP04 C12,AP06 C10,AP07 N8,AP08 C20,AP09 C30,AP10 C30,AP12 N3,AP13 N8.2,AP18 N12.2,AP21 C15",
              {{"AP1001", "AP04"}});
    makeTable("LL1000", "LL03 N8,LL07 C10,LL08 C20", {{"LL1001", "LL03"}});
    // LA1001 indexes the lowercased article number. This lets the text line numbered XYZ-9 reach
    // article xyz-9 (id 33), and through it supplier K-0815 and stock 0.
    makeTable("LA1000", "LA04 N8,LA05 C20,LA16 N10.2", {{"LA1001", "LOWER(LA05)"}, {"LA1004", "LA04"}});
    makeTable("WG1000", "WG04 N3,WG05 C30", {{"WG1001", "WG04"}});
    add("LL1000", {"LL03=11", "LL07=70001", "LL08=K-4711"}, {"LL1001"});
    add("LL1000", {"LL03=33", "LL07=70002", "LL08=K-0815"}, {"LL1001"});
    for (auto [id, number, stock] :
         {std::tuple{"11", "ABC-1", "40"}, {"22", "T-2", "95"}, {"33", "xyz-9", "0"}, {"44", "Z-44", "-3"}}) {
      add("LA1000", {std::string("LA04=") + id, std::string("LA05=") + number, std::string("LA16=") + stock},
          {"LA1001", "LA1004"});
    }
    // Group numbers of mixed width. The May report writes them zero-padded to three digits in
    // numeric order: 003, 007, 012, 040.
    for (auto [number, name] : {std::pair{"12", "Papier"}, {"3", "Toner"}, {"7", "Service"}, {"40", "Moebel"}}) {
      add("WG1000", {std::string("WG04=") + number, std::string("WG05=") + name}, {"WG1001"});
    }
  }

  // AS35 stays empty unless origin is given. month sets it only on the two documents that hold a
  // text line.
  void document(const std::string& number, const std::string& kind, const std::string& date,
                const std::string& origin = "") {
    add("AS1000", {"AS04=" + number, "AS10=" + kind, "AS13=" + date, "AS35=" + origin}, {"AS1001"});
  }
  // position: key, article id, number, group, factor, quantity, amount
  void position(const std::string& key, const std::string& article, const std::string& number, const std::string& group,
                const std::string& factor, const std::string& quantity, const std::string& amount,
                const std::string& kind = "") {
    // AP09 is always "Text " plus the number and AP10 always "zwei". line() rebuilds both as its
    // two 30-wide columns.
    add("AP1000",
        {"AP04=" + key, "AP06=" + kind, "AP07=" + article, "AP08=" + number, "AP09=Text " + number, "AP10=zwei",
         "AP12=" + factor, "AP13=" + quantity, "AP18=" + amount, "AP21=" + group},
        {"AP1001"});
  }

  // A month of documents: invoices, a credit note, a text line counted by its number, and what is not
  // counted (an offer, last month's invoice, lines without amount or article, a text line of a delivery).
  void month(const std::string& ym) {
    // Worked example for ABC-1: invoice 100 brings quantity 5 and amount 50, and credit note 101
    // (kind g) takes off 3 and 30, so the expected line shows 2 and 20.00.
    document("100", "R", ym + "03");
    position("0000100-0001", "11", "ABC-1", "12 Papier", "0", "5", "50");
    position("0000100-0002", "22", "T-2", "3 Toner", "10", "25", "30");
    // The zero amount here and the article 0 without a text kind on the next line keep both
    // positions out of the report.
    position("0000100-0003", "56", "NULL-1", "40 Moebel", "1", "1", "0");
    position("0000100-0004", "0", "OHNE", "40 Moebel", "1", "1", "9");
    document("101", "g", ym + "20");
    position("0000101-0001", "11", "ABC-1", "12 Papier", "1", "3", "30");
    document("102", "R", ym + "21", "RECHNUNG");
    // A text line with article 0, counted by its number. Its group "7 service" yields the report's
    // group column "7 s".
    position("0000102-0001", "0", "XYZ-9", "7 service", "1", "1", "12", "#T");
    document("106", "R", ym + "22");
    // Z-44 ends at amount 2.00 and quantity 0: invoice 106 gives 10 and 1, credit note 107 takes
    // off 8 and 1.
    position("0000106-0001", "44", "Z-44", "12 Papier", "1", "1", "10");
    document("107", "G", ym + "23", "LIEFERSCHEIN");
    position("0000107-0001", "44", "Z-44", "12 Papier", "1", "1", "8");
    position("0000107-0002", "0", "xyz-9", "7 service", "1", "1", "5", "#T");
    // Dated April whatever ym is, so it falls outside the reported month. The following offer
    // (kind A) is not counted either.
    document("103", "R", "20260430");
    position("0000103-0001", "55", "ALT", "40 Moebel", "1", "1", "7");
    document("104", "A", ym + "10");
    position("0000104-0001", "55", "ALT", "40 Moebel", "1", "1", "7");
  }

  // The entries of a zip with their contents, as zipfile reads them; each CR LF shown as "|".
  static std::vector<std::string> zipEntries(const fs::path& archive) {
    // The archive is checked by a separate Python process. testzip() makes the script fail on any
    // damaged entry, and each entry prints as "== name method" followed by its content, each CR LF
    // shown as "|".
    const auto r =
        runCommand({"/usr/bin/python3", "-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "assert z.testzip() is None\n"
                    "for i in z.infolist():\n"
                    "    sys.stdout.buffer.write(b'== ' + i.filename.encode() + b' ' +\n"
                    "        str(i.compress_type).encode() + b'\\n' + z.read(i).replace(b'\\r\\n', b'|\\n'))\n",
                    archive.string()});
    // A non-zero exit, from the assert or an unreadable archive, shows Python's error text.
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    return splitLines(r.output);
  }

  // Working files a run could leave in the INDEX folder. Every test that calls it expects none,
  // whether or not anything was sent.
  std::vector<std::string> workFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inst.dat1() + "/INDEX")) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("GF") || name.starts_with("gf") || name.starts_with("AS1000")) names.push_back(name);
    }
    return names;
  }

  // Shared by all tests of the suite and set once in SetUpTestSuite.
  static inline std::unique_ptr<FtpPeer> ftp_;
  static inline std::string missing_;
};

// Rebuilds one fixed-width report line; resize both pads and cuts. For example, group "12 Papier"
// becomes "12 " and "3 Toner" becomes "3 T", number and supplier take 20 characters each, the two
// texts 30 each, and numbers is appended as given.
std::string line(const std::string& month, const std::string& group, const std::string& number,
                 const std::string& supplier, const std::string& numbers) {
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  return "2026" + month + pad(group, 3) + pad(number, 20) + pad(supplier, 20) + pad("Text " + number, 30) +
         pad("zwei", 30) + numbers;
}

TEST_F(StatisticsUpload, AMayReportWithTheWholeGroupTable) {
  month("202605");
  EXPECT_TRUE(GFKINFO());
  // 16 entries in all: three headers, four groups, four report lines and five info lines. The info
  // lines count two suppliers, three groups and four articles.
  EXPECT_THAT(
      zipEntries(serverRoot() / "0815_20260610.zip"),
      ElementsAre("== GFK_WG.TXT 8", "003-Toner|", "007-Service|", "012-Papier|", "040-Moebel|", "== GFK_UM.TXT 8",
                  line("05", "12 ", "ABC-1", "K-4711", "         2        40     20.00     10.00|"),
                  line("05", "3 T", "T-2", "", "         3        10     30.00     10.00|"),
                  line("05", "7 s", "XYZ-9", "K-0815", "         1         0     12.00     12.00|"),
                  line("05", "12 ", "Z-44", "", "         0         0      2.00      2.00|"), "== GFK_INFO.TXT 8",
                  "FIRMA          0815|", "ZEITRAUM       01.05.26 - 31.05.26|", "LIEFERANTEN    2|",
                  "WARENGRUPPEN   3|", "ARTIKEL        4|"));
  // The notice goes to the file named after INFO=7.
  EXPECT_EQ(readFile(noticeFile("007")), "\r\nGfk Daten 01.05.26 - 31.05.26 gesendet!\r\n");
  EXPECT_THAT(results(), ElementsAre("Gfk Daten erstellt und gesendet"));
  EXPECT_THAT(traces(), ElementsAre("GFK ERSTELLT", "GFK GEPACKT", "GFK CONNECT"));
  EXPECT_THAT(workFiles(), IsEmpty());
  // The zip is dated from the clock, 2026-06-10, and the reported period is the month before it.
  EXPECT_TRUE(fs::exists(inst.data() + "/zip/0815_20260610.zip"));
}

TEST_F(StatisticsUpload, OtherMonthsSendTheGroupsThatOccur) {
  month("202607");
  // With the clock in August, July is reported and the zip takes that day's date.
  setProcessClock("2026-08-05 07:00:00", 0);
  EXPECT_TRUE(GFKINFO());
  const auto entries = zipEntries(serverRoot() / "0815_20260805.zip");
  ASSERT_GE(entries.size(), 5u);
  // Here the group table holds only the groups of counted lines, uppercased, so Moebel is absent.
  EXPECT_THAT(std::vector<std::string>(entries.begin(), entries.begin() + 4),
              ElementsAre("== GFK_WG.TXT 8", "3 TONER|", "7 SERVICE|", "12 PAPIER|"));
  // entries[4] is the GFK_UM.TXT header, so [5] is the first report line.
  EXPECT_EQ(entries[5], line("07", "12 ", "ABC-1", "K-4711", "         2        40     20.00     10.00|"));
  EXPECT_EQ(entries.back(), "ARTIKEL        4|");
}

TEST_F(StatisticsUpload, TestModeGoesToTheMakersServer) {
  month("202605");
  // An older zip of the same day is replaced.
  writeFile(inst.data() + "/zip/0815_20260610.zip", "old");
  // HOST is port 1, where nothing listens. Success therefore shows that TESTHOST, TESTUSER and
  // TESTCODE were used.
  setIni("IDNR=0815\r\nTEST=YES\r\nINFO=7\r\nHOST=127.0.0.1:1\r\nTESTHOST=" + ftpHost() +
         "\r\nTESTUSER=gfk\r\nTESTCODE=" + kPassword + "\r\n");
  EXPECT_TRUE(GFKINFO());
  EXPECT_TRUE(fs::exists(serverRoot() / "0815_20260610.zip"));
  EXPECT_THAT(results(), ElementsAre("Gfk Testmodus", "Gfk Daten erstellt und gesendet"));
  // 16 entries show that the three-byte "old" file was replaced by a full archive.
  EXPECT_EQ(zipEntries(inst.data() + "/zip/0815_20260610.zip").size(), 16u);
}

TEST_F(StatisticsUpload, NothingSentIsReportedAndTheZipKept) {
  month("202605");
  struct Case {
    std::string settings;
    std::vector<std::string> traces;
  };
  // The three cases are: nothing listens, a wrong password, and a server that refuses the stored
  // name.
  const Case cases[] = {
      {"IDNR=0815\r\nHOST=127.0.0.1:1\r\nUSER=gfk\r\nCODE=x\r\n",
       {"GFK ERSTELLT", "GFK GEPACKT", "ERROR GFK FTP CONNECT"}},
      {"IDNR=0815\r\nHOST=" + ftpHost() + "\r\nUSER=gfk\r\nCODE=falsch\r\n",
       {"GFK ERSTELLT", "GFK GEPACKT", "ERROR GFK FTP CONNECT"}},
      // The server cannot store the file: its name is taken by a folder.
      {"IDNR=0815\r\nHOST=" + ftpHost() + "\r\nUSER=gfk\r\nCODE=" + kPassword + "\r\n",
       {"GFK ERSTELLT", "GFK GEPACKT", "GFK CONNECT"}},
  };
  // Created once before the loop; only the third case gets far enough to meet it.
  fs::create_directories(serverRoot() / "0815_20260610.zip");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    clearLogs();
    setIni(c.settings);
    EXPECT_FALSE(GFKINFO());
    EXPECT_THAT(results(), ElementsAre("Gfk Daten nicht gesendet"));
    EXPECT_EQ(traces(), c.traces);
    EXPECT_THAT(workFiles(), IsEmpty());
    EXPECT_TRUE(fs::exists(inst.data() + "/zip/0815_20260610.zip"));
    // None of these settings carries INFO, and no notice file appears.
    EXPECT_FALSE(fs::exists(noticeFile("000")));
  }
  // The wrong password of the second case must not reach the trace log.
  EXPECT_EQ(readFile(inst.traceLog()).find("falsch"), std::string::npos);
}

TEST_F(StatisticsUpload, WithoutTheOfficeTablesNothingIsSent) {
  month("202605");
  // Without the positions table nothing is built: no traces, nothing uploaded, and no working
  // files left.
  fs::remove(table("AP1000"));
  EXPECT_FALSE(GFKINFO());
  EXPECT_THAT(results(), ElementsAre("Gfk Daten nicht gesendet"));
  EXPECT_THAT(traces(), IsEmpty());
  EXPECT_TRUE(fs::is_empty(serverRoot()));
  EXPECT_THAT(workFiles(), IsEmpty());
}

TEST_F(StatisticsUpload, WithoutParticipantNothingIsDone) {
  month("202605");
  // Without IDNR in [GFK] the run still returns true, but it only reports that the settings need
  // checking.
  setIni("HOST=" + ftpHost() + "\r\nUSER=gfk\r\nCODE=" + kPassword + "\r\n");
  EXPECT_TRUE(GFKINFO());
  // The literal is split because a hex escape takes in every following hex digit, and f and e
  // would join \x81.
  EXPECT_THAT(results(), ElementsAre("Gfk Einstellung pr\x81"
                                     "fen"));
  EXPECT_THAT(traces(), IsEmpty());
  EXPECT_TRUE(fs::is_empty(serverRoot()));
}

TEST_F(StatisticsUpload, JobOfTheTool) {
  month("202605");
  // Job 007 run through the real program, whose completion trace follows the three upload traces.
  EXPECT_EQ(inst.run({"007"}), 0);
  EXPECT_EQ(zipEntries(serverRoot() / "0815_20260610.zip").size(), 16u);
  EXPECT_THAT(results(), ElementsAre("Gfk Daten erstellt und gesendet"));
  EXPECT_THAT(traces(), ElementsAre("GFK ERSTELLT", "GFK GEPACKT", "GFK CONNECT", "Auftrag 007 ohne Fehler"));
  EXPECT_THAT(workFiles(), IsEmpty());
}

}  // namespace
}  // namespace tool::lookups::testing
