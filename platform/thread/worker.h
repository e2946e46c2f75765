// A killable thread kept for one task after another. Handing a task to a thread that waits for work
// costs a wake-up; starting a thread for every task costs its start, and on a busy machine a new
// thread may wait for a processor much longer than a waiting one takes to wake. A kill ends the
// running task at its next wait point, and its thread with it (the kill mark sticks to a thread): the
// next task gets a new thread. For the calling side a task looks like a KillableThread's body:
// alive() while it runs, join()/joinFor() wait for its end, kill() ends it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/thread/thread.h"

namespace platform::thread {

class Worker {
 public:
  enum class Begin { kAtOnce, kOnRelease };

  Worker() = default;
  // Kills a running task and the thread, and joins it (as ~KillableThread).
  ~Worker() = default;
  Worker(Worker&&) noexcept = default;
  Worker& operator=(Worker&&) noexcept = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Hands the task to the waiting thread, or to a new one named name when there is none (none yet,
  // or the last was killed). The previous task must have ended (alive() false). kOnRelease: the task
  // begins only at release(), so that the caller can say what comes first.
  void start(const std::string& name, std::function<void()> task, Begin begin = Begin::kAtOnce);
  void release();

  // A task was handed over and has not ended.
  bool alive() const;
  // Kills the task, whether it runs or waits to begin (a waiting thread ends too).
  void kill();
  // Waits for the end of the task; interruptible for the calling thread. The thread stays for the
  // next task.
  void join();
  // Waits up to the time; true when no task is running any more.
  bool joinFor(std::chrono::milliseconds timeout);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;  // a task handed over or released, a task ended
    std::function<void()> task;  // handed over, not yet begun
    bool held = false;           // the task waits for release()
    bool busy = false;           // handed over and not ended
    bool killed = false;         // the thread takes no further task
  };
  static void serve(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
  KillableThread thread_;
};

}  // namespace platform::thread
