#include "tool/user_requests.h"

#include <filesystem>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/environment.h"
#include "tool/memo_lines.h"
#include "tool/tool_test_env.h"

namespace tool {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tests::support::ScopedVariable;
using tool::testing::Installation;
using tool::testing::logTexts;
using tool::testing::readFile;
using tool::testing::writeFile;

TEST(MemoLinesTest, SplitsWrapsAndTrims) {
  const std::string word80(80, 'w');
  const std::string longLine = "  first " + std::string(70, 'a') + " second part  ";
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"05", {"05"}},
      {"05\r\n", {"05"}},
      {"01\r\n123\r\n\r\n", {"01", "123", ""}},
      {"01\n  x  \n\ty", {"01", "x", "y"}},
      {"01\r\n" + longLine, {"01", "first " + std::string(70, 'a'), "second part"}},
      {word80, {std::string(79, 'w'), "w"}},
      {std::string(79, 'b') + " c", {std::string(79, 'b'), "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(memoLines(c.text), c.lines) << c.text;
}

class ScanJob : public ::testing::Test {
 protected:
  void request(const std::string& name, const std::string& content) {
    writeFile(inst.data() + "/tmp/" + name, content);
  }
  std::string notices(const std::string& user) { return readFile(inst.dat1() + "/INDEX/XX1" + user + ".NTX"); }
  Installation inst;
};

TEST_F(ScanJob, NoRequestFilesWritesNothingButTheClosingTrace) {
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(inst.trace(), ElementsAre("011 Auftrag 011 ohne Fehler"));
  EXPECT_TRUE(std::filesystem::is_empty(inst.dat1() + "/INDEX"));
}

TEST_F(ScanJob, WorksEveryRequestAndAppendsNoticesToTheUsersFiles) {
  // A notice file that exists (lower case, as the office application made it) is appended to.
  writeFile(inst.dat1() + "/INDEX/xx1100.ntx", "old");
  // The price update runs at once on request, but not in the first hour of a day.
  writeFile(inst.root() + "/clock", "2026-03-10 08:00:00 0\n");
  ScopedVariable clock("KORVAN_FAKE_CLOCK", inst.root() + "/clock");
  request("100A.JOB", "03\r\n");                                      // always the same failure notice
  request("100B.job", "01\r\n4711\r\n");                              // too few lines
  request("123ABC.JOB", "05 prices\r\n");                             // begins with 05; no article tables here
  request("200.JOB", "");                                             // empty
  request("201.JOB", "06\r\n/some/folder\r\n");                       // no notice
  request("202.JOB", "77\r\n");                                       // unknown
  request("203.JOB", "24\r\n");                                       // shop settings both 0
  request("204.JOB", "04\r\n" + std::string(79, 'd') + " tail\r\n");  // device is line 2's first part
  request("205.JOB", "01\r\n4711\r\nx\r\n");                          // enough lines; the job fails here
  request("note.txt", "03\r\n");                                      // not a request
  EXPECT_EQ(inst.run({"011"}), 0);

  EXPECT_EQ(readFile(inst.dat1() + "/INDEX/xx1100.ntx"),
            "old\r\nError ALKA Lieferstatus!\r\n\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n");
  EXPECT_FALSE(std::filesystem::exists(inst.dat1() + "/INDEX/XX1100.NTX"));
  EXPECT_EQ(notices("123"), "\r\nArtikelpreise wurde nicht aktualisiert!.\r\n");
  EXPECT_EQ(notices("200"), "\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n");
  EXPECT_FALSE(std::filesystem::exists(inst.dat1() + "/INDEX/XX1201.NTX"));
  EXPECT_EQ(notices("202"), "\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n");
  EXPECT_EQ(notices("203"), "\r\nFehler Stammdaten Shop!\r\n");
  EXPECT_EQ(notices("204"), "\r\nTechnikdaten wurden nicht aktualisiert.\r\n");
  EXPECT_EQ(notices("205"), "\r\nPassword Kunde 4711 wurde nicht auf PLZ gesetzt.\r\n");

  EXPECT_THAT(
      inst.trace(),
      ElementsAre("011 Job User 100", "011 User 100 Error ALKA Lieferstatus!", "011 Job User 100",
                  "011 User 100 Ihr Auftrag wurde nicht ausgefuehrt!", "011 Job User 123",
                  "011 ERROR DBFOPEN PREISLISTEN", "011 User 123 Artikelpreise wurde nicht aktualisiert!.",
                  "011 Job User 200", "011 User 200 Ihr Auftrag wurde nicht ausgefuehrt!", "011 Job User 201",
                  "011 File " + inst.data() + "/ZIP/0000.ZIP nicht erstellt", "011 User 201 ", "011 Job User 202",
                  "011 User 202 Ihr Auftrag wurde nicht ausgefuehrt!", "011 Job User 203",
                  "011 User 203 Fehler Stammdaten Shop!", "011 Job User 204",
                  "011 User 204 Technikdaten wurden nicht aktualisiert.", "011 Job User 205",
                  "011 User 205 Password Kunde 4711 wurde nicht auf PLZ gesetzt.", "011 Auftrag 011 ohne Fehler"));
  // Every request file is gone; other files stay.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(inst.data() + "/tmp")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_THAT(left, ElementsAre("note.txt"));
}

TEST_F(ScanJob, ShopRequestRunsTheConfiguredImportsAndAnswersInCodePage850) {
  // Neither shop can be reached: no server answers, no supplier table.
  inst.setIni("[VSHOP]\r\nSCAN=1\r\nHOST=127.0.0.1:1\r\n[ALKASHOP]\r\nSCAN=2\r\n");
  request("300.JOB", "24\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_EQ(notices("300"),
            "\r\nAuftr\x84ge Shop wurde gepr\x81"
            "ft.\r\n");
  EXPECT_THAT(inst.trace(),
              ElementsAre("011 Job User 300", "011 FTP ERROR CONNECT 127.0.0.1:1", "011 ERROR DBFOPEN FTPREAD",
                          "011 User 300 Auftr\x84ge Shop wurde gepr\x81"
                          "ft.",
                          "011 Auftrag 011 ohne Fehler"));
}

TEST_F(ScanJob, UnreadableRequestCountsAsEmptyAndIsDeleted) {
  const std::string path = inst.data() + "/tmp/400.JOB";
  writeFile(path, "03\r\n");
  {
    // The request cannot be opened (EACCES), as a file of another owner without read rights.
    ScopedVariable unreadable("KORVAN_FILE_FAULT", "open:1:13:sticky@400.JOB");
    EXPECT_EQ(inst.run({"011"}), 0);
  }
  EXPECT_EQ(notices("400"), "\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
}

TEST_F(ScanJob, NoticeIsLostWhenItsFolderIsMissingButTheTraceKeepsIt) {
  std::filesystem::remove_all(inst.dat1() + "/INDEX");
  request("500.JOB", "03\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(inst.trace(),
              ElementsAre("011 Job User 500", "011 User 500 Error ALKA Lieferstatus!", "011 Auftrag 011 ohne Fehler"));
  EXPECT_FALSE(std::filesystem::exists(inst.data() + "/tmp/500.JOB"));
}

// A request that cannot be removed (EPERM, as an immutable file), through the file module's fault seam.
std::string undeletable(const std::string& name) { return "unlink:1:1:sticky@" + name; }

TEST_F(ScanJob, UndeletableRequestIsNotRunItsUserIsToldOnceAndTheResultLogSaysWhy) {
  request("600.JOB", "03\r\n");
  const std::string path = inst.data() + "/tmp/600.JOB";
  auto immutable = std::make_unique<ScopedVariable>("KORVAN_FILE_FAULT", undeletable("600.JOB"));
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_EQ(inst.run({"011"}), 0);  // told before: left alone
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".err"));
  EXPECT_EQ(notices("600"), "\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n");
  EXPECT_THAT(logTexts(inst.resultLog()), ElementsAre("ERROR FILE " + path +
                                                      " DELETE: Operation not permitted - Auftrag von User 600 "
                                                      "nicht ausgefuehrt"));
  EXPECT_THAT(inst.trace(), ElementsAre("011 Job User 600", "011 User 600 Ihr Auftrag wurde nicht ausgefuehrt!",
                                        "011 Auftrag 011 ohne Fehler", "011 Auftrag 011 ohne Fehler"));

  // Once the file can go, a new request of the same name is worked as usual: the old marker is older.
  immutable.reset();
  request("600.JOB", "03\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(notices("600"), "\r\nIhr Auftrag wurde nicht ausgefuehrt!\r\n\r\nError ALKA Lieferstatus!\r\n");
}

TEST_F(ScanJob, RequestInAFolderThatTakesNoMarkerIsNotRunAndOnlyTraced) {
  request("601.JOB", "03\r\n");
  const std::string folder = inst.data() + "/tmp";
  {
    // A folder where nothing can be removed or made: neither the request nor its marker.
    ScopedVariable locked("KORVAN_FILE_FAULT", undeletable("601.JOB") + ";open:1:13:sticky@601.JOB.err");
    EXPECT_EQ(inst.run({"011"}), 0);
    EXPECT_EQ(inst.run({"011"}), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(folder + "/601.JOB"));
  // Without a marker nobody could tell whether the user was told: the notice file is not filled on
  // every run; the trace says it each time.
  EXPECT_FALSE(std::filesystem::exists(inst.dat1() + "/INDEX/XX1601.NTX"));
  EXPECT_FALSE(std::filesystem::exists(inst.resultLog()));
  EXPECT_THAT(inst.trace(),
              ElementsAre("011 Job User 601", "011 ERROR FILE " + folder + "/601.JOB", "011 Auftrag 011 ohne Fehler",
                          "011 Job User 601", "011 ERROR FILE " + folder + "/601.JOB", "011 Auftrag 011 ohne Fehler"));
}

}  // namespace
}  // namespace tool
