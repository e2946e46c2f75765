// The timer thread's timers on a test clock: their set-up, working hours, busy slot, the change of
// date, and the address check against a real HTTP server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "common/ini_access.h"
#include "platform/dbf/dbf.h"
#include "platform/ini/ini.h"
#include "service/address_check.h"
#include "service/runner.h"
#include "service/scan_test_support.h"
#include "service/threads.h"
#include "service/timer.h"

namespace service {
namespace {

using testing::at;
using testing::countOf;
using testing::ServiceFixture;
using testing::traceTexts;

// The address-echo server of the tests, on a free loopback port.
class AddressServer {
 public:
  // Runs the echo script with the folder as its argument; the script writes its bound port to
  // folder/port, and the constructor waits for that file, so host() is usable once construction
  // returns.
  explicit AddressServer(const std::string& folder) : folder_(folder) {
    std::filesystem::create_directories(folder);
    child_ = platform::process::Child::start(
        {"/usr/bin/python3", testing::sourceFile("service/testdata/address_server.py"), folder}, {});
    EXPECT_TRUE(child_.started());
    EXPECT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(folder + "/port"); }))
        << "address server did not start";
    port_ = tests::support::readFile(folder + "/port");
  }
  ~AddressServer() {
    if (child_.started()) {
      ::kill(child_.pid(), SIGTERM);
      child_.wait();
    }
  }
  AddressServer(const AddressServer&) = delete;
  AddressServer& operator=(const AddressServer&) = delete;

  std::string host() const { return "127.0.0.1:" + port_; }
  void answer(const std::string& body) const { ServiceFixture::write(folder_ + "/address", body); }
  void fail() const { std::filesystem::remove(folder_ + "/address"); }
  std::string agents() const { return tests::support::readFile(folder_ + "/agents.log"); }

 private:
  std::string folder_;
  std::string port_;
  platform::process::Child child_;
};

// Reads korvan.ini in the data folder directly, so a test sees what SETINI stored; "<missing>"
// stands for an absent key.
std::string iniValue(const ServiceFixture& f, const char* section, const char* key) {
  return platform::ini::readValue(f.data + "/korvan.ini", section, key).value_or("<missing>");
}

TEST(Timers, SetUpTracesEachTimerAndLeavesOutThoseSetToZero) {
  ServiceFixture f("2026-03-10 10:00:00",
                   "[INTERNET]\r\nTEST=5\r\nSCAN=15\r\n[DRIVVE]\r\nSCAN=3\r\nPATH=/x/arc\r\n[KELBRIN]\r\nSCAN=0\r\n"
                   "[VSHOP]\r\nSCAN=20\r\n[ALKASHOP]\r\nSCAN=30\r\n");
  // A portal date lets timer 2 be set up; the supplier table below under dat1 lets the FTP test
  // pass so timer 3 is added, while KELBRIN SCAN=0 leaves timer 5 out.
  f.state->portalDate = base::stod("20260101");
  f.state->dat1 = f.data + "/office";
  std::filesystem::create_directories(f.data + "/office/DATEN");
  platform::dbf::Table::create(f.data + "/office/DATEN/OS1000.DBF", {{"OS05", 'C', 1, 0, 0}});
  {
    auto table = platform::dbf::Table::open(f.data + "/office/DATEN/OS1000.DBF");
    for (const char* kind : {" ", "X", "B"}) {
      table->appendBlank();
      table->putField("OS05", platform::dbf::Value::character(kind));
    }
    table->close();
  }
  Timers timers(*f.state);
  std::vector<int> numbers;
  for (const Timer& t : timers.timers()) {
    numbers.push_back(t.number);
    // 10:00:00 is 36000 seconds after midnight, the start every timer takes at construction.
    EXPECT_EQ(t.lastStart, 36000);
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 6, 7}));
  auto trace = traceTexts(f.traceLog());
  // Timer 4 also builds the missing customer export, whose customer table is not there.
  ASSERT_EQ(trace.size(), 7u);
  // The TESTDBF error sits at index 4 because add() traces timer 4's line before the export check
  // runs.
  EXPECT_EQ(trace[4].rfind("ERROR FILE WKS1000.DBF - TESTDBF(", 0), 0u) << trace[4];
  trace.erase(trace.begin() + 4);
  // The folder gets a backslash appended before *.XML, whatever separator the setting uses.
  EXPECT_EQ(trace, (std::vector<std::string>{"TIMER 1 ADDR 5 MIN", "TIMER 2 SHOP 15 MIN", "TIMER 3 JOBS 10 MIN",
                                             "TIMER 4 SCAN 3 MIN /x/arc\\*.XML", "TIMER 6 SHOP 20 MIN",
                                             "TIMER 7 SHOP 30 MIN"}));
}

TEST(Timers, NoTimerEndsTheThreadAtOnce) {
  ServiceFixture f("2026-03-10 10:00:00", "[INTERNET]\r\nTEST=0\r\n");
  // INTERNET TEST=0, no portal date, a failing FTP test and all other scans at their default 0
  // leave no timer, so timerLoop returns without entering its wait.
  timerLoop(*f.state);
  // The FTP-read test finds no supplier table and names its caller.
  EXPECT_THAT(
      traceTexts(f.traceLog()),
      ::testing::ElementsAre(::testing::MatchesRegex("ERROR FILE os1000\\.DBF - TESTFTP\\([0-9]+\\)"), "TIMER EMPTY"));
}

// One check of a VSHOP timer with a 600 s interval: when it was set up, when it is checked,
// whether 020 starts, and whether the check fell outside working hours.
struct HourCase {
  const char* setUp;
  const char* check;
  bool starts;
  bool outsideHours = false;
};

class TimerHoursTest : public ::testing::TestWithParam<HourCase> {};

TEST_P(TimerHoursTest, ShopTimersWorkFromSevenToBeforeEight) {
  const HourCase& c = GetParam();
  ServiceFixture f(c.setUp, "[VSHOP]\r\nSCAN=10\r\n");
  Timers timers(*f.state);
  f.clock.set(at(c.check));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), c.starts ? std::vector<std::string>{"020"} : std::vector<std::string>{});
  if (c.outsideHours) {
    // Re-armed outside the hours: a full interval later nothing is due yet.
    f.clock.advance(std::chrono::minutes(10));
    timers.check();
    f.waitIdle();
    EXPECT_TRUE(f.startedCodes().empty());
  }
}

// Each set-up lies 601 s or more before its check, so the timer is due, except 10:10:00, exactly
// 600 s on and not yet due; 19:59:59 and 07:00:00 fall within the hours and start, 20:00:00 and
// 06:59:59 do not.
INSTANTIATE_TEST_SUITE_P(Hours, TimerHoursTest,
                         ::testing::Values(HourCase{"2026-03-10 19:49:58", "2026-03-10 19:59:59", true},
                                           HourCase{"2026-03-10 19:49:59", "2026-03-10 20:00:00", false, true},
                                           HourCase{"2026-03-10 06:49:59", "2026-03-10 07:00:00", true},
                                           HourCase{"2026-03-10 06:49:00", "2026-03-10 06:59:59", false, true},
                                           HourCase{"2026-03-10 10:00:00", "2026-03-10 10:10:00", false},
                                           HourCase{"2026-03-10 10:00:00", "2026-03-10 10:10:01", true}));

// Intervals from settings of any size: a huge one is held at its bound and never runs before its
// time; a negative one or one that is no number sets up no timer.
TEST(Timers, ExtremeIntervalsNeitherOverflowNorRunEarly) {
  constexpr int kWeek = 7 * 24 * 3600;
  struct Case {
    const char* minutes;
    int interval;  // 0: no timer
    const char* traced = "";
  };
  // Each row gives the raw setting, the interval expected of both timers 1 and 6, and the minutes
  // timer 1's set-up trace shows; bounded rows get 10080 minutes × 60 = 604800 s, and "1e9" gives
  // one minute, so 60 s.
  const Case cases[] = {
      {"40000000", kWeek, "40000000"},
      {"2147483647", kWeek, "99999999"},
      {"99999999999999999999", kWeek, "99999999"},
      {"-2147483648", 0},
      {"-1", 0},
      {"1e9", 60},
      {"0x10", 0},
      {"inf", 0},
      {"garbage", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    ServiceFixture f("2026-03-10 10:00:00",
                     std::string("[INTERNET]\r\nTEST=") + c.minutes + "\r\n[VSHOP]\r\nSCAN=" + c.minutes + "\r\n");
    Timers timers(*f.state);
    std::vector<int> intervals;
    for (const Timer& t : timers.timers()) intervals.push_back(t.interval);
    const std::vector<int> expected = c.interval == 0 ? std::vector<int>() : std::vector<int>(2, c.interval);
    EXPECT_EQ(intervals, expected);
    // Only the week-long rows: 10:01:01 is 61 s after set-up and would make a 60 s timer due.
    if (c.interval > 60) {
      for (const char* time : {"2026-03-10 10:00:30", "2026-03-10 10:01:01", "2026-03-10 19:59:59"}) {
        f.clock.set(at(time));
        timers.check();
      }
      f.waitIdle();
      EXPECT_THAT(f.startedCodes(), ::testing::IsEmpty());
      // The set-up line appears once, with the settings' minutes before the week bound, which only
      // the interval carries.
      EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMER 1 ADDR " + std::string(c.traced) + " MIN"), 1);
    }
  }
}

TEST(Timers, BusySlotWaitsAMinuteAndTracesIt) {
  ServiceFixture f("2026-03-10 10:00:00", "[VSHOP]\r\nSCAN=10\r\n[ALKASHOP]\r\nSCAN=10\r\n");
  // Job 020 is held once started, so the timer-job slot stays busy when timer 7 is checked after
  // timer 6 in the same pass.
  f.hold("020");
  Timers timers(*f.state);
  f.clock.set(at("2026-03-10 10:10:01"));
  timers.check();
  ASSERT_TRUE(testing::waitUntil([&] { return f.startedCodes().size() == 1; }));
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMER 7 WAIT"), 1);
  // The wait added 60 s to timer 7's old start, 36000 to 36060, so it is due only above 36660 s,
  // 10:11:00 itself excluded; the second wait moves it to 36120, due after 10:12:00.
  f.clock.set(at("2026-03-10 10:11:00"));
  timers.check();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMER 7 WAIT"), 1) << "tried again only a minute later";
  f.clock.set(at("2026-03-10 10:11:02"));
  timers.check();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMER 7 WAIT"), 2);
  f.release("020");
  f.waitIdle();
  f.clock.set(at("2026-03-10 10:12:03"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), (std::vector<std::string>{"020", "024"}));
}

TEST(Timers, NextCheckComesWhenTheFirstTimerIsDueOrAtMidnight) {
  struct Case {
    const char* setUp;
    const char* now;
    int64_t waitMs;
  } cases[] = {
      {"2026-03-10 10:00:00", "2026-03-10 10:02:30", 31000},  // due once above 10:03:00
      {"2026-03-10 10:00:00", "2026-03-10 10:00:00", 60000},  // at most a minute
      {"2026-03-10 10:00:00", "2026-03-10 10:03:05", 1000},   // due and not yet checked: the next step
      {"2026-03-10 23:58:30", "2026-03-10 23:59:45", 15000},  // midnight starts the timers afresh
  };
  // From 10:00:00 ALKASHOP's first due second is 36000 + 180 + 1 = 36181, 31 s after 10:02:30; at
  // 10:03:05 the difference is negative and clamps to 1000 ms; from 23:58:30 the due second 86491
  // lies past midnight (86400), so the wait is 86400 − 86385 = 15 s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    ServiceFixture f(c.setUp, "[ALKASHOP]\r\nSCAN=3\r\n[VSHOP]\r\nSCAN=10\r\n");
    Timers timers(*f.state);
    f.clock.set(at(c.now));
    EXPECT_EQ(timers.untilNextCheck().count(), c.waitMs);
  }
}

// The timer thread waits for its next timer, not a fixed second; a test clock that a test moves is
// followed within one step of the wait, and the timer due then starts its job.
TEST(Timers, IdleThreadStartsTheJobWhenTheClockReachesItsTime) {
  ServiceFixture f("2026-03-10 10:00:00", "[VSHOP]\r\nSCAN=10\r\n");
  f.clock.setSpeed(1.0);
  startTimerThread(*f.state);
  ASSERT_TRUE(testing::waitUntil([&] { return countOf(traceTexts(f.traceLog()), "TIMER 6 SHOP 10 MIN") == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(f.startedCodes().empty());
  f.clock.advance(std::chrono::minutes(11));
  EXPECT_TRUE(testing::waitUntil([&] { return f.startedCodes() == std::vector<std::string>{"020"}; })) << f.traceLog();
  // Clearing the flag wakes the wait through its wake descriptor, so join need not sit out the
  // rest of the minute; the 250 ms pause before the end trace still passes.
  f.state->runFlag = false;
  f.state->timer.join();
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "TIMER ENDE"), 1);
}

TEST(Timers, PdfScanStartsOnlyForWaitingXmlFiles) {
  ServiceFixture f("2026-03-10 10:00:00");
  const std::string arc = f.data + "/arc";
  std::filesystem::create_directories(arc);
  ServiceFixture::write(f.data + "/korvan.ini", "[DRIVVE]\r\nSCAN=5\r\nPATH=" + arc + "\r\n");
  Timers timers(*f.state);
  // 10:05:01 is 301 s after set-up, past the 300 s interval: the check re-arms timer 4 but finds
  // no XML file, so nothing starts.
  f.clock.set(at("2026-03-10 10:05:01"));
  timers.check();
  f.waitIdle();
  EXPECT_TRUE(f.startedCodes().empty());
  ServiceFixture::write(arc + "/beleg1.xml", "<a/>");
  // 301 s after the re-arm, the lower-case file matches *.XML, its name is traced, and 016 starts
  // in the free slot.
  f.clock.set(at("2026-03-10 10:10:02"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"016"});
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "beleg1.xml"), 1);
}

TEST(Timers, AddressCheckStoresAndReportsEveryChangeAndTheLossOfTheAddress) {
  ServiceFixture f("2026-03-10 10:00:00");
  AddressServer server(f.folder.path() + "/web");
  f.writeIni("[INTERNET]\r\nTEST=5\r\nHOST=" + server.host() + "\r\n");
  // Only the first line is taken as the address; the text after it is ignored.
  server.answer("203.0.113.7\r\nmore text");
  Timers timers(*f.state);
  f.clock.set(at("2026-03-10 10:05:01"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(iniValue(f, "INTERNET", "ADDR"), "203.0.113.7");
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"010"});
  EXPECT_EQ(server.agents(), "Client (MSIE 6.0)\n");

  f.clock.set(at("2026-03-10 10:10:02"));  // the same address: nothing to report
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes().size(), 1u);

  // The page fails: the failure value is stored and reported once, so the portal learns of the loss.
  server.fail();
  f.clock.set(at("2026-03-10 10:15:03"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(iniValue(f, "INTERNET", "ADDR"), "000.000.000.000");
  EXPECT_EQ(f.startedCodes().size(), 2u);
  f.clock.set(at("2026-03-10 10:20:04"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes().size(), 2u) << "a failure that lasts is no new change";

  server.answer("198.51.100.2");
  f.clock.set(at("2026-03-10 10:25:05"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(iniValue(f, "INTERNET", "ADDR"), "198.51.100.2");
  EXPECT_EQ(f.startedCodes(), (std::vector<std::string>{"010", "010", "010"}));
}

TEST(Timers, ChangeOfDateRestartsTheIntervals) {
  ServiceFixture f("2026-03-10 23:55:00");
  AddressServer server(f.folder.path() + "/web");
  f.writeIni("[INTERNET]\r\nTEST=10\r\nHOST=" + server.host() + "\r\n");
  server.answer("203.0.113.9");
  Timers timers(*f.state);
  // Set up at 23:55:00 (lastStart 86100); at 00:05:01 the new date resets lastStart to 301, so 301
  // is not above 301 + 600 and nothing starts.
  f.clock.set(at("2026-03-11 00:05:01"));
  timers.check();  // seconds since midnight start again: the timer starts its interval now
  f.waitIdle();
  EXPECT_TRUE(f.startedCodes().empty());
  // 00:15:02 is 902 s into the day, above 901, so the address check reports.
  f.clock.set(at("2026-03-11 00:15:02"));
  timers.check();
  f.waitIdle();
  EXPECT_EQ(f.startedCodes(), std::vector<std::string>{"010"});
}

TEST(Timers, AddressWithoutServerSettingIsTheFailureValue) {
  ServiceFixture f("2026-03-10 10:00:00", "[INTERNET]\r\nTEST=5\r\n");
  // With no HOST set the look-up gives the failure value; a loopback port without the test server
  // gives the same.
  EXPECT_EQ(IPNRINFO(*f.state), "000.000.000.000");
  f.writeIni("[INTERNET]\r\nTEST=5\r\nHOST=127.0.0.1:1\r\n");
  EXPECT_EQ(IPNRINFO(*f.state), "000.000.000.000");
}

}  // namespace
}  // namespace service
