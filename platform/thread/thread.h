// Killable threads. A kill never stops a thread from outside: it marks the thread and wakes it, and
// the thread's next (or current) wait point throws ThreadKilled, which unwinds the stack so that RAII
// releases its locks, tables and files. Wait points are every wait of this layer: sleepFor(),
// Mutex::lock(), KillableThread::join()/joinFor(), waitReadable() (used by process waits) and
// checkKilled(). A kill therefore ends a thread at once when it waits, otherwise at its next wait.
//
// ThreadKilled is deliberately not a std::exception: `catch (const std::exception&)` does not swallow
// it. Code that catches everything (`catch (...)`) must rethrow. The mark is sticky: once killed,
// every later wait point of that thread throws again.
// Threads not started by KillableThread (main thread) get their own kill mark on first use; their
// waits are interruptible in the same way through currentThread().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace platform::thread {

struct ThreadKilled {};

// The kill mark and wake-up of one thread (shared by the thread and whoever holds its handle).
class ThreadControl {
 public:
  ThreadControl();
  ~ThreadControl();
  ThreadControl(const ThreadControl&) = delete;
  ThreadControl& operator=(const ThreadControl&) = delete;

  void kill();  // mark and wake; safe from any thread, also the thread itself
  bool killed() const;

  // Implementation details of the wait points.
  void registerWait(std::mutex* mutex, std::condition_variable* cv);
  void unregisterWait();
  int wakeFd() const { return wakeFd_; }

 private:
  mutable std::mutex mutex_;
  std::mutex* waitMutex_ = nullptr;
  std::condition_variable* waitCv_ = nullptr;
  std::atomic<bool> killed_{false};  // read by waiters while they hold their own lock
  int wakeFd_ = -1;                  // eventfd, readable once killed
};

// The calling thread's control (created on first use for threads not started here).
ThreadControl& currentThread();
std::shared_ptr<ThreadControl> currentThreadShared();

// Throws ThreadKilled when the calling thread was killed.
void checkKilled();

// Sleeps, interruptibly. Real time; the clock layer scales it for a test clock.
void sleepFor(std::chrono::milliseconds duration);

// Waits until fd is readable or the time is up (negative = no limit); true when readable.
// Throws ThreadKilled on a kill.
bool waitReadable(int fd, std::chrono::milliseconds timeout);
// The same for several descriptors (negative ones are left out): true when any is readable.
bool waitReadable(std::span<const int> fds, std::chrono::milliseconds timeout);

// Waits on cv under lock until pred() holds or the deadline passes, interruptibly.
// Answers pred() at the end. Throws ThreadKilled (with lock held again) on a kill.
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
               std::chrono::steady_clock::time_point deadline, const std::function<bool()>& pred);
void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& pred);

// A thread whose body runs under its own ThreadControl. ThreadKilled leaving the body ends the thread
// quietly; any other exception leaving the body terminates the process, as std::thread does: the body
// is meant to run under its program's own error handler.
class KillableThread {
 public:
  KillableThread() = default;
  KillableThread(std::string name, std::function<void()> body);
  KillableThread(KillableThread&&) noexcept = default;
  KillableThread& operator=(KillableThread&& other) noexcept;
  ~KillableThread();  // kills and joins (not interruptible) a thread still running

  bool started() const { return thread_.joinable(); }
  bool alive() const;  // started and the body has not ended
  const std::string& name() const { return name_; }

  void kill();
  // Waits for the end of the body; interruptible for the calling thread. Joins the system thread.
  void join();
  // Waits up to the time; true when the body has ended (the system thread is then joined).
  bool joinFor(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::string name_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// A re-entrant in-process lock whose wait is a wait point (no time limit otherwise). Meets the
// Lockable requirements, so std::lock_guard / std::unique_lock / std::scoped_lock work with it.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();  // throws ThreadKilled when the waiting thread is killed
  bool try_lock();
  void unlock();  // by the owner only
  bool heldByCurrentThread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int depth_ = 0;
};

}  // namespace platform::thread
