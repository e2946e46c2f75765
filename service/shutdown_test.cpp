/*
 * Tests shutDown: each core thread gets one second to end by itself before it is killed with a
 * KILL trace line, running jobs are traced as WAIT lines and their runners waited for, and the
 * result log gets EXIT. The fixture holds its own test clock, a ServiceState on a fresh folder and
 * a lock folder inside it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "service/startup.h"
#include "service/test_support.h"
#include "tests/support/files.h"
#include "tests/support/test_folder.h"

namespace service {
namespace {

using namespace std::chrono_literals;
using tests::support::readFile;
using tests::support::TestFolder;

class ShutdownOrderTest : public ::testing::Test {
 protected:
  // clock is declared before state, so it is built first; state is handed the clock at
  // construction.
  ShutdownOrderTest() : clock({2026, 3, 10, 12, 0, 0}), state(folder.path(), "korvan", "korvan", clock) {
    ::setenv("KORVAN_LOCKDIR", folder.file("locks").c_str(), 1);
  }
  std::vector<std::string> trace() const { return testing::logTexts(folder.file("korvan.deb"), true); }

  TestFolder folder;
  platform::clock::TestClock clock;
  ServiceState state;
};

// A body that ends only when its thread is killed.
void deaf() {
  for (;;) {
    platform::thread::sleepFor(50ms);
  }
}

// A body that ends once the run flag is cleared.
void obedient(const ServiceState& state) {
  while (state.runFlag) {
    platform::thread::sleepFor(10ms);
  }
}

struct KillCase {
  const char* name;
  bool scannerEnds;
  bool timerEnds;
  std::vector<std::string> expected;
};

// The scanner is handled before the timer, so KILL SCAN always precedes KILL TIME, and STOP comes
// last.
TEST_F(ShutdownOrderTest, CoreThreadsGetASecondThenAreKilled) {
  const std::vector<KillCase> cases = {
      {"both end", true, true, {"STOP"}},
      {"scanner hangs", false, true, {"KILL SCAN", "STOP"}},
      {"timer hangs", true, false, {"KILL TIME", "STOP"}},
      {"both hang", false, false, {"KILL SCAN", "KILL TIME", "STOP"}},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the trace is cleared per case; korvan.log keeps growing, one EXIT per case.
    std::filesystem::remove(folder.file("korvan.deb"));
    state.runFlag = true;
    // c is captured by value so each thread keeps its own case.
    state.scanner = platform::thread::KillableThread("scanner", [&, c] { c.scannerEnds ? obedient(state) : deaf(); });
    state.timer = platform::thread::KillableThread("timer", [&, c] { c.timerEnds ? obedient(state) : deaf(); });
    // Cleared after both threads start, so an obedient body ends within one 10 ms poll, while a
    // deaf one uses up its second and is killed.
    state.runFlag = false;
    shutDown(state);
    EXPECT_EQ(trace(), c.expected);
    EXPECT_FALSE(state.scanner.alive());
    EXPECT_FALSE(state.timer.alive());
  }
  EXPECT_EQ(testing::logTexts(folder.file("korvan.log"), false), std::vector<std::string>(cases.size(), "EXIT"));
}

TEST_F(ShutdownOrderTest, RunningJobsAreTracedAndWaitedFor) {
  std::atomic<bool> runnerEnded{false};
  // Each running job is traced as a WAIT line in list order before STOP; the entries are not tied
  // to the runner thread.
  state.runningJobs = {{"10:00:00", "Fax"}, {"10:00:00", "Mail"}, {"10:00:05", "Sql Info"}};
  // A runner whose tool process runs on after the stop; it is not killed but waited for.
  state.slot(Slot::kMail) = platform::thread::KillableThread("runner", [&] {
    while (state.runFlag) {
      platform::thread::sleepFor(10ms);
    }
    // The runner goes on 300 ms after the flag clears; runnerEnded is already true when shutDown
    // returns because shutDown joins every slot.
    platform::thread::sleepFor(300ms);
    runnerEnded = true;
  });
  state.runFlag = false;
  shutDown(state);
  EXPECT_TRUE(runnerEnded.load());
  EXPECT_EQ(trace(), (std::vector<std::string>{"WAIT Fax", "WAIT Mail", "WAIT Sql Info", "STOP"}));
  EXPECT_EQ(testing::logTexts(folder.file("korvan.log"), false), std::vector<std::string>{"EXIT"});
}

}  // namespace
}  // namespace service
