// The real service's timers and date-driven jobs on an injected clock with the stand-in tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "service/scan_service_support.h"

namespace service {
namespace {

using testing::contains;
using testing::ScanInstallation;
using testing::waitUntil;

TEST(TimerService, ShopTimerRunsUntilEightInTheEvening) {
  // Six clock seconds to the real second; the timer runs every minute.
  ScanInstallation inst("2026-05-04 19:58:20 6", "[VSHOP]\r\nSCAN=1\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  // Set up at 19:58:20 with a 60 s interval, timer 6 is due after 19:59:20, still before 20:00,
  // and starts 020 once; every later due time lies at 20:00 or after, where checkJob only re-arms,
  // so running the clock on to 20:02 shows that no second start follows.
  ASSERT_TRUE(waitUntil([&] { return contains(inst.traceLog(), "04.05.26 20:02:"); }, std::chrono::seconds(120)))
      << inst.traceLog();
  ScanInstallation::stop(child);
  EXPECT_EQ(inst.startedCodes(), std::vector<std::string>{"020"}) << inst.traceLog();
  EXPECT_TRUE(contains(inst.traceLog(), "000 TIMER 6 SHOP 1 MIN"));
  EXPECT_TRUE(contains(inst.traceLog(), "000 VSHOP start"));
}

TEST(TimerService, DueDatesAreStoredAndMovedOnBeforeEachRun) {
  ScanInstallation inst("2026-05-04 10:00:00 1",
                        "[GFK]\r\nDATE=20260105\r\n[BACKUP]\r\nDATE=20260501\r\n[PREISE]\r\nDATE=20260501\r\n"
                        "[SONSTIGE]\r\nDATE=20260503\r\n[MELDUNG]\r\nDATE=20260504\r\n");
  auto child = inst.start();
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(inst.waitStarted()) << inst.resultLog();
  // GFK's January date is moved on to the day after today before the run counts below are checked.
  ASSERT_TRUE(waitUntil([&] { return inst.iniValue("GFK", "DATE") == "20260505"; })) << inst.traceLog();
  ASSERT_TRUE(waitUntil([&] {
    const auto codes = inst.startedCodes();
    return std::count(codes.begin(), codes.end(), "007") == 4 && std::count(codes.begin(), codes.end(), "001") == 1 &&
           std::count(codes.begin(), codes.end(), "015") == 1 && std::count(codes.begin(), codes.end(), "017") == 1;
  })) << inst.traceLog();
  // At one clock second per real second, three seconds give any further run time to start; the
  // exact list below then rules one out.
  std::this_thread::sleep_for(std::chrono::seconds(3));  // no more runs come
  ScanInstallation::stop(child);
  EXPECT_EQ(inst.startedCodes(), (std::vector<std::string>{"001", "007", "007", "007", "007", "015", "017"}));
  EXPECT_EQ(inst.iniValue("BACKUP", "DATE"), "20260504");
  EXPECT_EQ(inst.iniValue("SONSTIGE", "DATE"), "20260504");
  EXPECT_EQ(inst.iniValue("PREISE", "DATE"), "20260501") << "the price job stores its own date";
  EXPECT_EQ(inst.iniValue("MELDUNG", "DATE"), "20260504") << "not due on its own day";
}

}  // namespace
}  // namespace service
