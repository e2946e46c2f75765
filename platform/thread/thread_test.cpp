/*
 * Exercises kills against the wait points. Each test lets a KillableThread reach its wait, signals
 * that through an atomic flag the main thread polls with waitFor(), then kills and joins it and
 * checks through an Unwound guard that the stack was unwound. The last tests cover the re-entrant
 * Mutex and the plain readable and condition waits without kills.
 */
#include "platform/thread/thread.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>

#include <atomic>
#include <mutex>

#include "platform/process/process.h"
#include "platform/thread/thread_test_support.h"

namespace platform::thread {
namespace {

using namespace std::chrono_literals;

using test_support::Unwound;
using test_support::waitFor;

TEST(KillableThread, KillDuringSleepUnwindsAtOnce) {
  std::atomic<bool> sleeping{false}, unwound{false}, after{false};
  KillableThread t("sleeper", [&] {
    Unwound u(unwound);
    sleeping = true;
    sleepFor(std::chrono::hours(1));
    after = true;
  });
  waitFor(sleeping);
  EXPECT_TRUE(t.alive());
  t.kill();
  t.join();
  EXPECT_FALSE(t.alive());
  EXPECT_TRUE(unwound);
  // after stays false, so sleepFor() threw instead of returning.
  EXPECT_FALSE(after);
}

TEST(KillableThread, KillDuringLockWaitReleasesTheLocksItHolds) {
  Mutex held, wanted;
  // The main thread holds wanted, so the thread's g3 blocks in Mutex::lock().
  std::unique_lock<Mutex> mine(wanted);
  std::atomic<bool> waiting{false}, unwound{false};
  KillableThread t("locker", [&] {
    std::lock_guard<Mutex> g1(held);
    std::lock_guard<Mutex> g2(held);  // re-entrant
    Unwound u(unwound);
    waiting = true;
    std::lock_guard<Mutex> g3(wanted);  // waits for the main thread
  });
  waitFor(waiting);
  // try_lock fails from the main thread while the other thread owns held at depth 2.
  EXPECT_FALSE(held.try_lock());
  t.kill();
  t.join();
  EXPECT_TRUE(unwound);
  // Unwinding ran both lock_guards, taking held's depth from 2 to 0.
  EXPECT_TRUE(held.try_lock());  // both levels released by the unwinding
  held.unlock();
  // The killed waiter never took wanted, so the main thread still owns it.
  EXPECT_TRUE(wanted.heldByCurrentThread());
}

TEST(KillableThread, KillDuringProcessWaitUnwindsAndLeavesTheProgramRunning) {
  Mutex journal;
  std::atomic<bool> waiting{false}, unwound{false};
  std::atomic<pid_t> pid{-1};
  KillableThread t("runner", [&] {
    std::lock_guard<Mutex> g(journal);
    Unwound u(unwound);
    process::Child c = process::Child::start({"sleep", "60"}, {});
    pid = c.pid();
    waiting = true;
    c.wait();
  });
  waitFor(waiting);
  t.kill();
  t.join();
  EXPECT_TRUE(unwound);
  EXPECT_TRUE(journal.try_lock());
  journal.unlock();
  ASSERT_GT(pid.load(), 0);
  // Signal 0 only probes the pid: the kill unwound the waiting thread without ending the program
  // it waited for.
  EXPECT_EQ(::kill(pid, 0), 0);  // the program runs on; the test ends it
  ::kill(pid, SIGKILL);
}

TEST(KillableThread, BusyThreadEndsAtItsNextWaitPoint) {
  std::atomic<bool> killedSeen{false}, go{false}, reachedWait{false};
  KillableThread t("busy", [&] {
    while (!go) {}  // no wait point here
    killedSeen = currentThread().killed();
    reachedWait = true;
    checkKilled();
    reachedWait = false;  // not reached
  });
  // The kill comes before go, so the thread spins on in a loop with no wait point and meets the
  // mark only afterwards.
  t.kill();
  go = true;
  t.join();
  EXPECT_TRUE(killedSeen);
  // reachedWait stays true because checkKilled() threw before it could be cleared.
  EXPECT_TRUE(reachedWait);
}

TEST(KillableThread, KillIsNotSwallowedByStandardCatchesAndSticks) {
  std::atomic<int> thrown{0};
  std::atomic<bool> ready{false};
  KillableThread t("catcher", [&] {
    ready = true;
    try {
      sleepFor(std::chrono::hours(1));
    } catch (const std::exception&) {
      thrown = -1;
    }
  });
  waitFor(ready);
  t.kill();
  t.join();
  // ThreadKilled is not a std::exception, so that handler never ran and thrown stays 0.
  EXPECT_EQ(thrown, 0);

  KillableThread s("swallower", [&] {
    try {
      sleepFor(std::chrono::hours(1));
    } catch (...) {
      ++thrown;  // wrongly swallowed: the next wait point throws again
    }
    sleepFor(std::chrono::hours(1));
    thrown = 100;
  });
  // The kill may come before the body starts; sleepFor() tests the mark first, so the first sleep
  // throws either way.
  s.kill();
  s.join();
  // 1, not 100: the swallowed kill stuck, so the second sleepFor() threw too.
  EXPECT_EQ(thrown, 1);
}

TEST(KillableThread, JoinIsAWaitPointOfTheJoiningThread) {
  std::atomic<bool> joining{false}, unwound{false};
  KillableThread sleeper("sleeper", [] { sleepFor(std::chrono::hours(1)); });
  KillableThread joiner("joiner", [&] {
    Unwound u(unwound);
    joining = true;
    sleeper.join();
  });
  waitFor(joining);
  // The sleeper still runs, so a 10 ms join from the main thread fails.
  EXPECT_FALSE(sleeper.joinFor(10ms));
  joiner.kill();
  joiner.join();
  EXPECT_TRUE(unwound);
  // Killing the joiner leaves the thread it was joining untouched.
  EXPECT_TRUE(sleeper.alive());
  sleeper.kill();
  EXPECT_TRUE(sleeper.joinFor(std::chrono::hours(1)));
  EXPECT_FALSE(sleeper.alive());
}

TEST(KillableThread, NormalEndAndDestructionOfARunningThread) {
  std::atomic<int> value{0};
  {
    KillableThread t("quick", [&] { value = 1; });
    t.join();
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(t.alive());
  }
  std::atomic<bool> unwound{false};
  {
    KillableThread t("left", [&] {
      Unwound u(unwound);
      sleepFor(std::chrono::hours(1));
    });
  }  // the destructor kills and joins
  EXPECT_TRUE(unwound);
}

TEST(Mutex, ReentrantForItsOwnerExclusiveForOthers) {
  Mutex m;
  m.lock();
  m.lock();
  EXPECT_TRUE(m.heldByCurrentThread());
  std::atomic<bool> got{true};
  std::thread([&] { got = m.try_lock(); }).join();
  EXPECT_FALSE(got);
  m.unlock();
  std::thread([&] { got = m.try_lock(); }).join();
  // The first unlock only took the depth from 2 to 1.
  EXPECT_FALSE(got);  // still held once
  m.unlock();
  EXPECT_FALSE(m.heldByCurrentThread());

  // Many threads counting under the lock lose no increment.
  int counter = 0;
  std::vector<KillableThread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back("count", [&] {
      for (int k = 0; k < 1000; ++k) {
        std::lock_guard<Mutex> g(m);
        std::lock_guard<Mutex> again(m);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads of 1000 rounds, each locking m twice, must add up to exactly 8000.
  EXPECT_EQ(counter, 8000);
}

TEST(Waits, ReadableAndTimeouts) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(waitReadable(fds[0], 5ms));
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  // -1 sets no limit; the byte already written makes it answer at once.
  EXPECT_TRUE(waitReadable(fds[0], std::chrono::milliseconds(-1)));
  ::close(fds[0]);
  ::close(fds[1]);

  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  std::unique_lock<std::mutex> lock(mu);
  // ready is false, so the wait answers false once 5 ms have passed.
  EXPECT_FALSE(waitUntil(lock, cv, std::chrono::steady_clock::now() + 5ms, [&] { return ready; }));
  // The setter blocks on mu until the main thread's wait() lets go of the lock.
  std::thread setter([&] {
    std::lock_guard<std::mutex> g(mu);
    ready = true;
    cv.notify_all();
  });
  wait(lock, cv, [&] { return ready; });
  EXPECT_TRUE(ready);
  lock.unlock();
  setter.join();
}

}  // namespace
}  // namespace platform::thread
