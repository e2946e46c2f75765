// Tool runs: the stand-in tool started in its slot, the running-jobs list, the traces.
#include <gtest/gtest.h>

#include "service/runner.h"
#include "service/scan_test_support.h"

namespace service {
namespace {

using testing::countOf;
using testing::ServiceFixture;
using testing::traceTexts;

TEST(Runner, RunIsListedWhileItRunsAndTracedByName) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.hold("014");
  ASSERT_TRUE(startJob(*f.state, "014"));
  ASSERT_TRUE(testing::waitUntil([&] { return f.startedCodes().size() == 1; }));
  {
    // The list is read under its own lock, because the runner thread adds entries to it and
    // removes them.
    std::lock_guard guard(f.state->locks.runningJobs);
    ASSERT_EQ(f.state->runningJobs.size(), 1u);
    EXPECT_EQ(f.state->runningJobs[0].name, "XLS Z\x84hler");
    EXPECT_EQ(f.state->runningJobs[0].startTime, "10:00:00");
  }
  EXPECT_TRUE(slotBusy(*f.state, Slot::kGeneral));
  // While 014 is held, a start of 013 is refused.
  EXPECT_FALSE(startJob(*f.state, "013")) << "one runner per slot";
  f.release("014");
  f.waitIdle();
  EXPECT_TRUE(f.state->runningJobs.empty());
  const auto trace = traceTexts(f.traceLog());
  EXPECT_EQ(trace, (std::vector<std::string>{"XLS Z\x84hler start", "XLS Z\x84hler ende"}));
  EXPECT_EQ(f.runs(), (std::vector<std::string>{"014 start " + f.data, "014 end"}));
}

TEST(Runner, TwoRunsOfOneSecondLeaveOneEntryOfThatSecond) {
  ServiceFixture f("2026-03-10 10:00:00");
  f.hold("002");
  ASSERT_TRUE(startJob(*f.state, "002"));
  ASSERT_TRUE(startJob(*f.state, "003"));
  // Three runs means 002 has started and 003 has both started and ended; joining the mail slot
  // then makes sure 003's thread has finished before the list is checked.
  ASSERT_TRUE(testing::waitUntil([&] { return f.runs().size() >= 3; }));  // "003" has ended
  f.state->slot(Slot::kMail).join();
  {
    std::lock_guard guard(f.state->locks.runningJobs);
    ASSERT_EQ(f.state->runningJobs.size(), 1u);
    EXPECT_EQ(f.state->runningJobs[0].startTime, "10:00:00");
  }
  // Releasing 002 lets its held run end.
  f.release("002");
}

TEST(Runner, UnknownCodeAndClearedRunFlagStartNothing) {
  ServiceFixture f("2026-03-10 10:00:00");
  // An unknown code starts nothing: the call returns false and traces "ERROR" followed by the code
  // and "start".
  EXPECT_FALSE(TELMIC(*f.state, "021"));
  EXPECT_FALSE(startJob(*f.state, "999"));
  // With the run flag cleared, even the known code 001 is refused, and the refusal is traced as
  // "ERROR TOOL ENDE".
  f.state->runFlag = false;
  EXPECT_FALSE(TELMIC(*f.state, "001"));
  f.waitIdle();
  EXPECT_TRUE(f.runs().empty());
  EXPECT_EQ(traceTexts(f.traceLog()),
            (std::vector<std::string>{"ERROR 021 start", "ERROR 999 start", "ERROR TOOL ENDE"}));
  // Nothing was started, so no BACKUP entry may appear in the ini file.
  EXPECT_FALSE(f.exists("korvan.ini") && f.ini().find("BACKUP") != std::string::npos);
}

TEST(Runner, EveryStartedCodeHasItsNameAndSlot) {
  struct Expect {
    const char* code;
    Slot slot;
  };
  // Each listed code must have a name and the slot given, and the timer codes all share one slot.
  for (const Expect& e : {Expect{"001", Slot::kBackup},
                          {"002", Slot::kFax},
                          {"003", Slot::kMail},
                          {"006", Slot::kTimerJobs},
                          {"008", Slot::kTimerJobs},
                          {"010", Slot::kTimerJobs},
                          {"012", Slot::kTimerJobs},
                          {"016", Slot::kTimerJobs},
                          {"020", Slot::kTimerJobs},
                          {"024", Slot::kTimerJobs},
                          {"004", Slot::kGeneral},
                          {"029", Slot::kGeneral}}) {
    EXPECT_TRUE(jobName(e.code).has_value()) << e.code;
    EXPECT_EQ(slotOf(e.code), e.slot) << e.code;
  }
  // These codes have no name, including the two-digit "30".
  for (const char* code : {"021", "022", "023", "025", "026", "999", "000", "30"}) {
    EXPECT_FALSE(jobName(code).has_value()) << code;
  }
  EXPECT_EQ(*jobName("019"), "Quittung Extern");
}

TEST(Runner, TimerJobStoresItsDate) {
  ServiceFixture f("2026-03-10 10:00:00");
  EXPECT_TRUE(TELMIC(*f.state, "006"));
  // The date is stored as year, month and day with CRLF line ends, so 2026-03-10 gives
  // DATE=20260310.
  EXPECT_NE(f.ini().find("[KELBRIN]\r\nDATE=20260310"), std::string::npos) << f.ini();
  // The trace is read right after TELMIC returns, and it must already hold the end of the run.
  EXPECT_EQ(countOf(traceTexts(f.traceLog()), "Kelbrin ende"), 1);
}

}  // namespace
}  // namespace service
