// Routes 1 and 2: the hand-over to an outside fax program through the fax folder, played here by the
// test (it takes the files, writes receipts, or does nothing), and job "019" with its time-outs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "tests/support/file_time.h"
#include "tool/sendqueue/sendqueue.h"
#include "tool/sendqueue/sendqueue_test_support.h"

namespace tool::sendqueue {
namespace {

using ::testing::ElementsAre;
using testing::idnr8Of;
using ::testing::IsEmpty;

// Sets a file's modification time to a local time.
void touch(const std::string& file, int year, int month, int day, int hour, int minute, int second) {
  tests::support::setFileTime(file, tests::support::localTime(year, month, day, hour, minute, second));
}

class FaxRoutesTest : public testing::SendQueueTest {
 protected:
  void route(int type) {
    setIni("", "", "TYPE=" + std::to_string(type) + "\r\n");
    job("002");
  }
  std::string fax(long idnr, const std::string& extension) const { return data("FAX/" + idnr8Of(idnr) + extension); }
  // The outside program: takes the hand-over (reads and removes its files) and answers with a receipt
  // in the fax folder, or in tmp.
  void answer(long idnr, const std::string& lines, bool inTmp = false) {
    std::filesystem::remove(fax(idnr, ".TIF"));
    std::filesystem::remove(fax(idnr, ".SFF"));
    std::filesystem::remove(fax(idnr, ".FAX"));
    testing::writeFile(inTmp ? data("tmp/" + idnr8Of(idnr) + ".$$$") : fax(idnr, ".$$$"), lines);
  }
  std::string divaMarker() const { return inst.dat1() + "/EXTRA/DIVAFAX/DIVAFAX.OFF"; }
};

TEST_F(FaxRoutesTest, FolderRouteHandsOverTiffsAndCollectsTheReceipts) {
  route(2);
  const long a = queueFax("F1", "02211", "Erster");
  const long b = queueFax("F2", "02212", "Zweiter");
  const long c = queueFax("S3", "02213", "Dritter");
  SENDFAX();

  EXPECT_THAT(types(2026), ElementsAre(5, 5, 5));
  EXPECT_THAT(results(), IsEmpty()) << "a hand-over is not an outcome";
  EXPECT_EQ(testing::readFile(fax(a, ".TIF")).substr(0, 4), std::string("II*\0", 4));
  EXPECT_EQ(testing::readFile(fax(a, ".FAX")), "02211\r\nErster\r\n");
  EXPECT_EQ(testing::readFile(fax(c, ".FAX")), "02213\r\nDritter\r\n");
  EXPECT_THAT(platform::path::listFiles(data("dat"), "0*"), IsEmpty());

  answer(a, "1\r\n0\r\n0\r\nErster,versendet\r\n");
  touch(fax(a, ".$$$"), 2026, 5, 4, 10, 5, 7);
  answer(b, "1\r\n1\r\n0\r\nZweiter,nicht versendet\r\n", /*inTmp=*/true);
  answer(c, "0\r\n0\r\n");  // no receipt: its first line is not 1
  job("019");
  EMPFEXT();

  EXPECT_THAT(types(2026), ElementsAre(8, 9, 5));
  EXPECT_THAT(results(), ElementsAre("Fax Erster an 02211 versendet", "Fax Zweiter an 02212 nicht versendet"));
  EXPECT_EQ(journal(2026)[0].date, "20260504");
  EXPECT_EQ(journal(2026)[0].time, "10:05:07");
  EXPECT_FALSE(std::filesystem::exists(fax(a, ".$$$")));
  EXPECT_FALSE(has("tmp/" + idnr8Of(b) + ".$$$"));
  EXPECT_TRUE(std::filesystem::exists(fax(c, ".$$$")));
  EXPECT_TRUE(traced("File " + fax(a, ".$$$")));
  EXPECT_TRUE(traced("File " + data("tmp/" + idnr8Of(b) + ".$$$")));
  EXPECT_EQ(testing::readFile(data("tmp/F1.$$$")), "1\r\n0\r\n0\r\nErster,versendet\r\n");
  EXPECT_EQ(testing::readFile(data("tmp/F2.$$$")), "1\r\n1\r\n0\r\nZweiter,nicht versendet\r\n");
}

TEST_F(FaxRoutesTest, FolderRouteTimeOutCountsATakenHandOverAsSentAndWithdrawsAnUntakenOne) {
  route(2);
  const long taken = queueFax("F1", "02211", "Genommen");
  const long left = queueFax("F2", "02212", "Liegen");
  SENDFAX();
  answer(taken, "");  // the program took the files but wrote no (readable) receipt
  std::filesystem::remove(fax(taken, ".$$$"));
  ASSERT_TRUE(std::filesystem::exists(fax(left, ".TIF")));

  // Twenty minutes and more later, one time-out per run, the first waiting entry first.
  setClock("2026-05-04 10:20:01");
  job("019");
  EMPFEXT();
  EMPFEXT();
  EXPECT_THAT(results(),
              ElementsAre("Fax Genommen an 02211 versendet Timeout", "Fax Liegen an 02212 nicht versendet Timeout"));
  EXPECT_THAT(types(2026), ElementsAre(8, 9));
  EXPECT_FALSE(std::filesystem::exists(fax(left, ".TIF")));
  EXPECT_FALSE(std::filesystem::exists(fax(left, ".FAX")));
}

TEST_F(FaxRoutesTest, TheOutsideProgramsTimeRunsFromTheHandOver) {
  // Queued before midnight, handed over after it: the program gets its full time, counted from the
  // hand-over, which becomes the entry's date and time.
  route(2);
  setClock("2026-05-03 23:50:00");
  queueFax("F1", "02211", "Nachts");
  setClock("2026-05-04 00:20:00");
  SENDFAX();
  ASSERT_THAT(types(2026), ElementsAre(5));
  EXPECT_EQ(journal(2026)[0].date, "20260504");
  EXPECT_EQ(journal(2026)[0].time.substr(0, 5), "00:20");
  setClock("2026-05-04 00:21:00");
  job("019");
  EMPFEXT();
  EXPECT_THAT(types(2026), ElementsAre(5));
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(fax(1, ".TIF")));
}

TEST_F(FaxRoutesTest, FolderRouteEndsEntriesWithoutReceiptOnTheThirdDay) {
  route(2);
  setClock("2026-05-04 11:00:00");
  const long today = queueFax("F1", "02211", "Von heute");
  setClock("2026-05-01 09:00:00");
  const long first = queueFax("F2", "02212", "Vom Ersten");
  setClock("2026-05-02 09:00:00");
  const long second = queueFax("F3", "02213", "Vom Zweiten");
  for (long idnr : {today, first, second}) setType(2026, idnr, 5);
  // The first waiting entry (today's) has not timed out: every waiting entry is looked at.
  setClock("2026-05-04 11:00:00");
  job("019");
  EMPFEXT();
  EXPECT_THAT(results(), ElementsAre("Fax Vom Ersten an 02212 ohne Status beendet!"));
  EXPECT_THAT(types(2026), ElementsAre(5, 9, 5));
  EXPECT_FALSE(has("tmp/F2.$$$")) << "the two-day end writes no receipt";
}

TEST_F(FaxRoutesTest, FolderRouteHandsOverNoMoreThanTheProgramCanTake) {
  route(2);
  for (int i = 0; i < 9; ++i) setType(2026, queueFax("W" + std::to_string(i), "0221", "Wartet"), 5);
  for (int i = 0; i < 4; ++i) queueFax("Q" + std::to_string(i), "0221", "Neu " + std::to_string(i));
  auto handedOver = [&] {
    int n = 0;
    for (const testing::Entry& e : journal(2026)) n += e.info.rfind("Neu ", 0) == 0 && e.type == 5 ? 1 : 0;
    return n;
  };
  // Nine with the program leave a limit of one: two are handed over.
  SENDFAX();
  EXPECT_EQ(handedOver(), 2);
  // Eleven now: nothing more.
  SENDFAX();
  EXPECT_EQ(handedOver(), 2);
}

TEST_F(FaxRoutesTest, IsdnRouteStillEndsEntriesLeftWithAnOutsideProgram) {
  // Entries handed over before the route became ISDN: no program answers any more, and the first of
  // them is long timed out; they still end by receipt or after two days instead of waiting for ever.
  setClock("2026-04-20 09:00:00");
  const long old = queueFax("F1", "02211", "Alt");
  const long answered = queueFax("F2", "02212", "Beantwortet");
  setType(2026, old, 5);
  setType(2026, answered, 5);
  setClock("2026-05-04 10:00:00");
  answer(answered, "1\r\n0\r\n");
  route(0);
  job("019");
  EMPFEXT();
  EXPECT_THAT(results(), ElementsAre("Fax Alt an 02211 ohne Status beendet!", "Fax Beantwortet an 02212 versendet"));
  EXPECT_THAT(types(2026), ElementsAre(9, 8));
}

TEST_F(FaxRoutesTest, DivaFaxRouteHandsOverOneOfEachTypeAndResetsAHandOverThatHangs) {
  std::filesystem::create_directories(inst.dat1() + "/EXTRA/DIVAFAX");
  route(1);
  const long a = queueFax("F1", "02211", "Eins");
  queueFax("F2", "02212", "Zwei");
  const long c = queueFax("S3", "02213", "Drei");
  SENDFAX();
  EXPECT_THAT(types(2026), ElementsAre(5, 1, 5));
  EXPECT_EQ(testing::readFile(fax(a, ".SFF")).substr(0, 4), "Sfff");
  EXPECT_EQ(testing::readFile(fax(c, ".FAX")), "02213\r\nDrei\r\n");

  // While anything is with DIVAFAX, nothing more is handed over.
  SENDFAX();
  EXPECT_THAT(types(2026), ElementsAre(5, 1, 5));

  // Ten minutes on, the first hand-over has hung: a reset is asked for first ...
  setClock("2026-05-04 10:10:01");
  SENDFAX();
  EXPECT_TRUE(traced("DIVAFAX RESET"));
  EXPECT_TRUE(std::filesystem::exists(divaMarker()));
  EXPECT_THAT(types(2026), ElementsAre(5, 1, 5));
  // ... and when the next run finds it not taken up, the hand-over is withdrawn and the fax failed.
  SENDFAX();
  EXPECT_TRUE(traced("ERROR DIVAFAX RESET"));
  EXPECT_FALSE(std::filesystem::exists(divaMarker()));
  EXPECT_FALSE(std::filesystem::exists(fax(a, ".SFF")));
  EXPECT_FALSE(std::filesystem::exists(fax(a, ".FAX")));
  EXPECT_THAT(types(2026), ElementsAre(9, 1, 5));
  EXPECT_THAT(results(), ElementsAre("Fax Eins an 02211 nicht versendet Timeout"));
  EXPECT_EQ(testing::readFile(data("tmp/F1.$$$")), "1\r\n1\r\n0\r\nEins,nicht versendet\r\n");

  // DIVAFAX answers the other one; job "019" collects it.
  answer(c, "1\r\n0\r\n0\r\nDrei,versendet\r\n");
  setClock("2026-05-04 10:12:00");
  change(2026, c, "TIME", platform::dbf::Value::character("10:11:00"));
  job("019");
  EMPFEXT();
  EXPECT_THAT(types(2026), ElementsAre(9, 1, 8));
}

}  // namespace
}  // namespace tool::sendqueue
