// The currency rate: a recorded currency page served on 127.0.0.1, WE1000 made with our engine and
// read back with python3-dbf, the job in this process and in the real telmic (job 004).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "tests/support/wait.h"
#include "tool/lookups/lookups.h"
#include "tool/lookups/lookups_test_support.h"

namespace tool::lookups::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string ratePage(const std::string& info) {
  return "<html><div><span class=\"info\">" + info + "</span></div></html>";
}

TEST(RatePage, DateTimeAndRateComeFromTheInfoText) {
  const platform::clock::DateTime now = tests::support::at("2026-06-10 10:11:12");
  struct Case {
    std::string page;
    std::string date, time, rate;
  };
  const Case cases[] = {
      {ratePage("09.06.2026 14:00 Uhr: 1 EUR = 1,0834 USD"), "09.06.2026", "14:00:00", "1.0834"},
      {ratePage("09.06.2026  9 Uhr: 1 EUR = 1.1 USD"), "09.06.2026", "09:00:00", "1.1"},
      // An hour that is no number, or none, is the current time; a date that is none is today.
      {ratePage("09.06.2026 ab:00 Uhr: 1 EUR = 1,0834 USD"), "09.06.2026", "10:11:12", "1.0834"},
      {ratePage("gestern um 00:00 Uhr: 1 EUR = 1,0834 USD"), "10.06.26", "10:11:12", "1.0834"},
      {ratePage("09.06.2026 14:00 Uhr: kein Kurs"), "09.06.2026", "14:00:00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const std::optional<RatePage> r = rateFromPage(c.page, now);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->date, c.date);
    EXPECT_EQ(r->time, c.time);
    EXPECT_EQ(r->rate, c.rate);
  }
  EXPECT_FALSE(rateFromPage("<span class=\"rate\">09.06.2026 14:00 1 EUR = 1,08 USD</span>", now));
}

class CurrencyRate : public LookupTest {
 protected:
  void SetUp() override {
    LookupTest::SetUp();
    setHost(webHost());
    makeTable("WE1000", "WE00 C15,WE01 D,WE02 C8,WE03 D,WE04 D,WE05 N10.4", {{"WE1001", "WE03"}});
  }
  void setHost(const std::string& host) {
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n[KURS]\r\nHOST=" + host + "\r\n");
    job("004");
  }
  std::vector<std::string> rates() const { return dump("WE1000", "WE00,WE01,WE02,WE03,WE04,WE05"); }
};

TEST_F(CurrencyRate, StoredOnceADay) {
  page("currency.html", ratePage("09.06.2026 14:00 Uhr: 1 EUR = 1,0834 USD"));
  add("WE1000", {"WE00=10.0.0.1", "WE01=20260608", "WE02=14:00:00", "WE03=20260609", "WE05=1.0799"}, {"WE1001"});
  USDKURS();
  page("currency.html", ratePage("10.06.2026 15:00 Uhr: 1 EUR = 1,0901 USD"));
  USDKURS();
  EXPECT_THAT(rates(), ElementsAre("10.0.0.1|20260608|14:00:00|20260609||1.0799",
                                   "127.0.0.1|20260609|14:00:00|20260610|20260610|1.0834"));
  EXPECT_THAT(results(), ElementsAre("USD-Kurs 09.06.2026 14:00:00 1.0834", "USD-Kurs 10.06.2026 15:00:00 1.0901"));
  EXPECT_EQ(requests().substr(0, 31), "GET /content/home/ HTTP/1.1\nHos");
}

TEST_F(CurrencyRate, NoRateStoresNothing) {
  struct Case {
    std::string host, page, why;
  };
  const Case cases[] = {
      {webHost(), ratePage("09.06.2026 14:00 Uhr: 1 EUR = 0,00 USD"), "a rate of 0"},
      {webHost(), ratePage("09.06.2026 14:00 Uhr: 1 EUR = n/a USD"), "no number"},
      {webHost(), "<html>Wartungsarbeiten</html>", "no info text"},
      {webHost(), "", "an error page"},
      {"127.0.0.1:1", ratePage("09.06.2026 14:00 Uhr: 1 EUR = 1,0834 USD"), "nothing listens"},
      {"", ratePage("09.06.2026 14:00 Uhr: 1 EUR = 1,0834 USD"), "no host set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    clearLogs();
    std::filesystem::remove(pages() / "currency.html");
    if (!c.page.empty()) page("currency.html", c.page);
    setHost(c.host);
    USDKURS();
    EXPECT_THAT(rates(), IsEmpty());
    EXPECT_THAT(results(), ElementsAre("Fehler Abfrage USD-Kurs"));
  }
}

TEST_F(CurrencyRate, JobOfTheTool) {
  page("currency.html", ratePage("09.06.2026 xx:00 Uhr: 1 EUR = 1,0834 USD"));
  setProcessClock("2026-06-10 10:11:12", 0);
  EXPECT_EQ(inst.run({"004"}), 0);
  EXPECT_THAT(rates(), ElementsAre("127.0.0.1|20260609|10:11:12|20260610|20260610|1.0834"));
  EXPECT_THAT(results(), ElementsAre("USD-Kurs 09.06.2026 10:11:12 1.0834"));
  EXPECT_THAT(traces(), ElementsAre("Auftrag 004 ohne Fehler"));
}

// A currency server that never stops sending, however it announces the body, ends the real job with
// its failure line and nothing stored, the server stopped after a few MiB instead of the machine's
// memory.
TEST_F(CurrencyRate, JobOfTheToolAgainstAServerWithoutEnd) {
  for (const std::string mode : {"stream-length", "stream-chunked", "stream-to-close"}) {
    SCOPED_TRACE(mode);
    const std::filesystem::path folder = *dir_ / ("bad-" + mode);
    PeerProcess peer = startPythonPeer("http_bad_peer.py", folder, {"--mode", mode});
    ASSERT_GT(peer.port(), 0) << peer.log();
    clearLogs();
    setHost("127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(inst.run({"004"}), 0);
    EXPECT_THAT(rates(), IsEmpty());
    EXPECT_THAT(results(), ElementsAre("Fehler Abfrage USD-Kurs"));
    const std::filesystem::path sentLog = folder / "sent.log";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(sentLog) && !readFile(sentLog).empty(); }));
    const std::string line = readFile(sentLog);
    // The page's ceiling and what the sockets buffer on the way.
    EXPECT_LT(std::stoull(line.substr(line.find(' ') + 1)), std::uint64_t{64} << 20) << line;
  }
}

}  // namespace
}  // namespace tool::lookups::testing
