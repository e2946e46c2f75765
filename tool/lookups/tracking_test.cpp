// Parcel tracking: recorded tracking pages served on 127.0.0.1, WS1000 made with our engine and read
// back with python3-dbf, the job in this process and in the real telmic (job 005, request 02).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool/lookups/lookups.h"
#include "tool/lookups/lookups_test_support.h"
#include "tool/notices.h"

namespace tool::lookups::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A page with the markers trackingFromPage looks for: each word is preceded by a space and
// followed by ` = "`.
std::string delivered(const std::string& time, const std::string& signer) {
  return "<script>var s = { status = \"Zugestellt\", date = \"08.06.2026\", time = \"" + time + "\", signBy = \"" +
         signer + "\" };</script>";
}

// The same markers inside paragraphs. pickupDate is present only when withPickup is set.
std::string onTheWay(bool withPickup) {
  return std::string("<p> status = \"Unterwegs\"</p><p> date = \"09.06.2026\"</p>") +
         (withPickup ? "<p> pickupDate = \"05.06.2026\"</p>" : "") + "<p> city = \"KOELN, DE\"</p>";
}

TEST(TrackingPage, StatusDatesAndNamesComeFromTheMarkers) {
  struct Case {
    std::string page;
    int status;
    std::string date, second, place;
  };
  // Traces: for time "9:05" five characters are taken, giving 9:05 followed by a quote, so "09:05"
  // results. A signer longer than 20 characters keeps its first 20, trailing space included. KOELN
  // ends at its comma. A page with neither status gives status 3 and empty fields, even though it
  // holds a date marker.
  const Case cases[] = {
      {delivered("9:05", "MEIER"), 5, "08.06.2026", "09:05", "MEIER"},
      {delivered("14:30", "Schmidt-Wagenknecht Alexandra"), 5, "08.06.2026", "14:30", "Schmidt-Wagenknecht "},
      {onTheWay(true), 4, "09.06.2026", "05.06.2026", "KOELN"},
      {onTheWay(false), 4, "09.06.2026", "", "KOELN"},
      // A town without a comma ends at its closing quote.
      {" status = \"Unterwegs\" date = \"09.06.2026\" city = \"BONN\" x", 4, "09.06.2026", "", "BONN"},
      {"<html>Sendung unbekannt date = \"09.06.2026\"</html>", 3, "", "", ""},
      {"", 3, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const TrackingResult r = trackingFromPage(c.page);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.date, c.date);
    EXPECT_EQ(r.second, c.second);
    EXPECT_EQ(r.place, c.place);
    // Parsing a page never sets failed.
    EXPECT_FALSE(r.failed);
  }
}

class Tracking : public LookupTest {
 protected:
  // Every test queries the local web server unless setHost changes it; job 005 is registered with
  // each host.
  void SetUp() override {
    LookupTest::SetUp();
    setHost(webHost());
    makeTable("WS1000", "WS01 D,WS03 D,WS11 C20,WS12 N1,WS13 C16,WS14 C16,WS15 C20");
  }
  void setHost(const std::string& host) {
    inst.setIni("[SYSTEM]\r\nIDNR=0042\r\n[UPS]\r\nHOST=" + host + "\r\n");
    job("005");
  }
  // pickup fills WS13 before the run, for the case where it is already set.
  void shipment(const std::string& number, int status, const std::string& made, const std::string& shipped,
                const std::string& pickup = "") {
    add("WS1000",
        {"WS01=" + made, "WS03=" + shipped, "WS11=" + number, "WS12=" + std::to_string(status), "WS13=" + pickup});
  }
  // Each record is rendered as its five fields joined by "|" with trailing blanks gone.
  std::vector<std::string> shipments() const { return dump("WS1000", "WS11,WS12,WS13,WS14,WS15"); }
};

TEST_F(Tracking, OpenShipmentsTakeTheirNewsAndOldOnesWithoutNewsAreMarked) {
  page("track-1Z01.html", delivered("9:05", "Schmidt-Wagenknecht Alexandra"));
  page("track-1Z02.html", onTheWay(true));
  page("track-1Z03.html", onTheWay(false));
  page("track-1Z04.html", delivered("10:15", "HUBER"));
  // Delivered with WS13 empty: WS13 becomes the shipping date with 00:00, and the signer is cut to
  // 20 characters.
  shipment("1Z01", 4, "20260601", "20260601");
  shipment("1Z02", 3, "20260604", "20260604");
  shipment("1Z03", 3, "20260604", "20260603");
  // Without a number nothing is asked; only age can change such a record.
  shipment("", 3, "20260602", "20260602");      // eight days without news
  shipment("", 3, "20260603", "20260603");      // seven days
  // Status 5 is outside the selection of 3 and 4, so its page is never asked for.
  shipment("1Z04", 5, "20260601", "20260601");  // delivered before: not asked again
  shipment("1Z09", 3, "20260609", "20260609");  // the page knows nothing yet
  // WS13 is already set, so delivery keeps it.
  shipment("1Z05", 4, "20260601", "20260601", "31.05.26 08:00");
  page("track-1Z05.html", delivered("11:00", "KRAUS"));

  EXPECT_TRUE(UPSINFO());
  // 1Z02 takes its pickup date into WS13; 1Z03 has none and takes its shipping date.
  EXPECT_THAT(shipments(), ElementsAre("1Z01|5|01.06.26 00:00|08.06.2026 09:05|Schmidt-Wagenknecht",
                                       "1Z02|4|05.06.2026 00:00|09.06.2026 00:00|KOELN",
                                       "1Z03|4|03.06.26 00:00|09.06.2026 00:00|KOELN", "|2|||XML IMPORT ERROR", "|3|||",
                                       "1Z04|5|||", "1Z09|3|||", "1Z05|5|31.05.26 08:00|08.06.2026 11:00|KRAUS"));
  EXPECT_THAT(results(), ElementsAre("UPS Sendungsauskunft ausgef\x81hrt"));
  EXPECT_THAT(traces(), ElementsAre("UPS Sendungsverfolgung 1Z01", "UPS-Id 1Z01 TYP 5", "UPS Sendungsverfolgung 1Z02",
                                    "UPS-Id 1Z02 TYP 4", "UPS Sendungsverfolgung 1Z03", "UPS-Id 1Z03 TYP 4",
                                    "UPS Sendungsverfolgung 1Z09", "UPS-Id 1Z09 TYP 3", "UPS Sendungsverfolgung 1Z05",
                                    "UPS-Id 1Z05 TYP 5"));
  // A POST of the query with the whole URL as form data, as the browser of old.
  const std::string url = "http://" + webHost() +
                          "/WebTracking/processInputRequest?sort_by=status&tracknums_displayed=1&TypeOfInquiryNumber="
                          "T&loc=de_DE&InquiryNumber1=1Z01&track.x=0&track.y=0";
  // The request line carries only the path and query.
  EXPECT_THAT(requests(), HasSubstr("POST " + url.substr(url.find("/Web")) + " HTTP/1.1\n"));
  EXPECT_THAT(requests(), HasSubstr("User-agent: Client (MSIE 6.0)\n"));
  EXPECT_THAT(requests(), HasSubstr("Content-Type: application/x-www-form-urlencoded\n"));
  // The body after the blank line is the whole URL once more.
  EXPECT_THAT(requests(), HasSubstr("\n\n" + url + "\n---\n"));
}

TEST_F(Tracking, ATrackingNumberStaysOneValueOfTheQuery) {
  // The decoy page answers only if the number's & splits the query.
  page("track-1&InquiryNumber1=1Z1.html", delivered("9:05", "MEIER"));
  page("track-1.html", delivered("9:05", "FALSCH"));
  shipment("1&InquiryNumber1=1Z1", 3, "20260609", "20260609");
  EXPECT_TRUE(UPSINFO());
  EXPECT_THAT(shipments(), ElementsAre("1&InquiryNumber1=1Z1|5|09.06.26 00:00|08.06.2026 09:05|MEIER"));
  // & and = are encoded, so the whole number stays one value.
  EXPECT_THAT(requests(), HasSubstr("InquiryNumber1=1%26InquiryNumber1%3D1Z1&track.x=0"));
}

// A page that cannot be had is a failure of the run; the shipment waits for the next run, and the one
// that is old enough is marked all the same.
TEST_F(Tracking, AQueryThatFailsIsReportedAndLeavesTheShipment) {
  struct Case {
    std::string host;
    const char* why;
  };
  // The three ways a page cannot be had: no host, nothing listening, or an error from the server.
  const Case cases[] = {{"", "no host set"}, {"127.0.0.1:1", "nothing listens"}, {webHost(), "server error"}};
  page("track-1Z01.html.500", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    clearLogs();
    // A fresh table for each case, so no case sees the changes of the one before.
    makeTable("WS1000", "WS01 D,WS03 D,WS11 C20,WS12 N1,WS13 C16,WS14 C16,WS15 C20");
    shipment("1Z01", 3, "20260609", "20260609");
    shipment("1Z02", 4, "20260601", "20260601");
    setHost(c.host);
    EXPECT_FALSE(UPSINFO());
    // 1Z02, nine days old, is marked even though its query failed.
    EXPECT_THAT(shipments(), ElementsAre("1Z01|3|||", "1Z02|2|||XML IMPORT ERROR"));
    EXPECT_THAT(results(), ElementsAre("Fehler Abfrage UPS-Sendungsauskunft"));
  }
}

TEST_F(Tracking, ALockedShipmentIsLeftForTheNextRun) {
  page("track-1Z01.html", delivered("9:05", "MEIER"));
  page("track-1Z02.html", delivered("9:06", "HUBER"));
  shipment("1Z01", 3, "20260609", "20260609");
  shipment("1Z02", 3, "20260609", "20260609");
  {
    // A second handle holds the lock on the first record while the run goes on.
    auto other = open("WS1000");
    ASSERT_TRUE(other->rlock());
    EXPECT_TRUE(UPSINFO());
  }
  // The locked shipment is unchanged, while the second one was still updated.
  EXPECT_THAT(shipments(), ElementsAre("1Z01|3|||", "1Z02|5|09.06.26 00:00|08.06.2026 09:06|HUBER"));
}

// Job 005 and request 02 in the real program.
TEST_F(Tracking, JobAndUserRequestOfTheTool) {
  page("track-1Z01.html", delivered("9:05", "MEIER"));
  shipment("1Z01", 3, "20260609", "20260609");
  EXPECT_EQ(inst.run({"005"}), 0);
  EXPECT_THAT(shipments(), ElementsAre("1Z01|5|09.06.26 00:00|08.06.2026 09:05|MEIER"));
  EXPECT_THAT(results(), ElementsAre("UPS Sendungsauskunft ausgef\x81hrt"));
  EXPECT_THAT(traces(), ElementsAre("UPS Sendungsverfolgung 1Z01", "UPS-Id 1Z01 TYP 5", "Auftrag 005 ohne Fehler"));

  clearLogs();
  page("track-1Z02.html.500", "");
  shipment("1Z02", 3, "20260609", "20260609");
  // A request file asking for 02, which job 011 carries out.
  writeFile(inst.data() + "/tmp/007A.JOB", "02\r\n");
  EXPECT_EQ(inst.run({"011"}), 0);
  EXPECT_THAT(results(), ElementsAre("Fehler Abfrage UPS-Sendungsauskunft"));
  // The failure of the request also leaves a notice in file 007.
  EXPECT_EQ(readFile(noticeFile("007")), "\r\nUPS Sendungsverfolgung wurde nicht ausgefuehrt.\r\n");
}

}  // namespace
}  // namespace tool::lookups::testing
