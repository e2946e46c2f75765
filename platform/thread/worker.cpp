#include "platform/thread/worker.h"

#include <exception>
#include <utility>

namespace platform::thread {
namespace {

// Marks the end of the task however it ends, and notifies the waiters. A kill unwinds the thread
// too, which then takes no further task.
template <typename Shared>
class TaskEnd {
 public:
  explicit TaskEnd(Shared& shared) : shared_(shared) {}
  ~TaskEnd() {
    {
      std::lock_guard<std::mutex> guard(shared_.mutex);
      shared_.task = nullptr;
      shared_.busy = false;
      shared_.killed = shared_.killed || std::uncaught_exceptions() > 0;
    }
    shared_.cv.notify_all();
  }
  TaskEnd(const TaskEnd&) = delete;
  TaskEnd& operator=(const TaskEnd&) = delete;

 private:
  Shared& shared_;
};

}  // namespace

void Worker::serve(const std::shared_ptr<Shared>& shared) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      try {
        wait(lock, shared->cv, [&] { return shared->task && !shared->held; });
      } catch (const ThreadKilled&) {
        // Killed while waiting for work, or with a task that had not begun: that task has ended.
        shared->task = nullptr;
        shared->busy = false;
        shared->killed = true;
        lock.unlock();
        shared->cv.notify_all();
        throw;
      }
      task = std::move(shared->task);
      shared->task = nullptr;
    }
    TaskEnd<Shared> ended(*shared);
    task();
  }
}

void Worker::start(const std::string& name, std::function<void()> task, Begin begin) {
  bool usable = false;
  if (shared_ && thread_.alive()) {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    usable = !shared_->killed;
  }
  if (!usable) {
    // Replacing the thread kills and joins a killed one that is still ending.
    thread_ = KillableThread();
    shared_ = std::make_shared<Shared>();
    thread_ = KillableThread(name, [shared = shared_] { serve(shared); });
  }
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->task = std::move(task);
    shared_->held = begin == Begin::kOnRelease;
    shared_->busy = true;
  }
  shared_->cv.notify_all();
}

void Worker::release() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->held = false;
  }
  shared_->cv.notify_all();
}

bool Worker::alive() const {
  if (!shared_) return false;
  std::lock_guard<std::mutex> guard(shared_->mutex);
  return shared_->busy;
}

void Worker::kill() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->killed = true;
  }
  thread_.kill();
}

void Worker::join() {
  if (!shared_) return;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  wait(lock, shared_->cv, [this] { return !shared_->busy; });
}

bool Worker::joinFor(std::chrono::milliseconds timeout) {
  if (!shared_) return true;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  return waitUntil(lock, shared_->cv, std::chrono::steady_clock::now() + timeout, [this] { return !shared_->busy; });
}

}  // namespace platform::thread
