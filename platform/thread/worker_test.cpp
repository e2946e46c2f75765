#include "platform/thread/worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/thread/thread_test_support.h"

namespace platform::thread {
namespace {

using namespace std::chrono_literals;

using test_support::Unwound;
using test_support::waitFor;

// Tasks one after another run in one kept thread; each is alive until its end, and joining it leaves
// the thread waiting for the next.
TEST(Worker, RunsTasksOneAfterAnotherInOneThread) {
  Worker worker;
  EXPECT_FALSE(worker.alive());
  EXPECT_TRUE(worker.joinFor(0ms));
  pid_t first = 0;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    Mutex gate;
    std::unique_lock<Mutex> closed(gate);
    std::atomic<int> ran{0};
    pid_t id = 0;
    worker.start("task", [&] {
      id = ::gettid();
      std::lock_guard<Mutex> through(gate);  // held back until the test opens the gate
      ran = n;
    });
    EXPECT_TRUE(worker.alive());
    EXPECT_FALSE(worker.joinFor(10ms));
    closed.unlock();
    worker.join();
    EXPECT_FALSE(worker.alive());
    EXPECT_EQ(ran, n);
    if (n == 1) first = id;
    EXPECT_EQ(id, first);
  }
}

// A kill ends the task at its wait point, unwinding it, and the thread with it: the next task runs in
// a new thread, and runs to its end.
TEST(Worker, KilledTaskEndsAndTheNextGetsANewThread) {
  Worker worker;
  std::atomic<bool> sleeping{false}, unwound{false}, after{false};
  std::atomic<pid_t> killed{0};
  worker.start("sleeper", [&] {
    Unwound u(unwound);
    killed = ::gettid();
    sleeping = true;
    sleepFor(std::chrono::hours(1));
    after = true;
  });
  waitFor(sleeping);
  worker.kill();
  EXPECT_TRUE(worker.joinFor(std::chrono::hours(1)));
  EXPECT_FALSE(worker.alive());
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(after);

  std::atomic<bool> ran{false};
  std::atomic<pid_t> next{0};
  worker.start("next", [&] {
    next = ::gettid();
    sleepFor(1ms);  // a wait point: a kill mark left over would end it here
    ran = true;
  });
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_NE(next, killed);

  // A kill of a thread that waits for work: the next task gets a new thread all the same.
  worker.kill();
  std::atomic<pid_t> again{0};
  worker.start("again", [&] { again = ::gettid(); });
  worker.join();
  EXPECT_NE(again, 0);
  EXPECT_NE(again, next);
}

TEST(Worker, DestructionEndsAWaitingThreadAndKillsARunningTask) {
  { Worker never; }
  {
    Worker idle;
    idle.start("quick", [] {});
    idle.join();
  }  // the thread waits for work: it ends, and is joined
  std::atomic<bool> sleeping{false}, unwound{false};
  {
    Worker running;
    running.start("left", [&] {
      Unwound u(unwound);
      sleeping = true;
      sleepFor(std::chrono::hours(1));
    });
    waitFor(sleeping);
  }  // the destructor kills and joins
  EXPECT_TRUE(unwound);
}

// A task held for its release begins only then; killed before, it never begins, and has ended.
TEST(Worker, HeldTaskBeginsAtItsRelease) {
  Worker worker;
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "released" : "killed before its release");
    std::atomic<bool> before{false}, ran{false};
    worker.start(
        "held", [&] { ran = before.load(); }, Worker::Begin::kOnRelease);
    EXPECT_TRUE(worker.alive());
    EXPECT_FALSE(worker.joinFor(10ms));
    before = true;  // what the caller wants done before the task
    if (released) {
      worker.release();
    } else {
      worker.kill();
    }
    worker.join();
    EXPECT_FALSE(worker.alive());
    EXPECT_EQ(ran, released);
  }
  std::atomic<bool> after{false};
  worker.start("after", [&] { after = true; });
  worker.join();
  EXPECT_TRUE(after);
}

// Waiting for a task is a wait point of the waiting thread.
TEST(Worker, JoinIsAWaitPointOfTheJoiningThread) {
  Worker worker;
  std::atomic<bool> sleeping{false};
  worker.start("sleeper", [&] {
    sleeping = true;
    sleepFor(std::chrono::hours(1));
  });
  waitFor(sleeping);
  std::atomic<bool> waiting{false}, unwound{false};
  KillableThread joiner("joiner", [&] {
    Unwound u(unwound);
    waiting = true;
    worker.join();
  });
  waitFor(waiting);
  joiner.kill();
  joiner.join();
  EXPECT_TRUE(unwound);
  EXPECT_TRUE(worker.alive());
  worker.kill();
  worker.join();
}

}  // namespace
}  // namespace platform::thread
