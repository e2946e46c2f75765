#include "platform/thread/thread.h"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace platform::thread {

// ---- ThreadControl ----

ThreadControl::ThreadControl() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadControl::~ThreadControl() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ThreadControl::kill() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!killed_.exchange(true)) {
    if (wakeFd_ >= 0) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
  }
  if (waitCv_ != nullptr) {
    // Taking the waiter's mutex orders this wake-up after its test of the mark, so it is not lost.
    { std::lock_guard<std::mutex> waiterGuard(*waitMutex_); }
    waitCv_->notify_all();
  }
}

bool ThreadControl::killed() const { return killed_.load(); }

void ThreadControl::registerWait(std::mutex* mutex, std::condition_variable* cv) {
  std::lock_guard<std::mutex> guard(mutex_);
  waitMutex_ = mutex;
  waitCv_ = cv;
}

void ThreadControl::unregisterWait() {
  std::lock_guard<std::mutex> guard(mutex_);
  waitMutex_ = nullptr;
  waitCv_ = nullptr;
}

namespace {

thread_local std::shared_ptr<ThreadControl> tlsControl;

// Registers the calling thread's wait on (lock's mutex, cv) for the time of one wait. The control's
// mutex is never taken while the caller's lock is held (kill() takes them in the other order), so the
// caller's lock is released around registering and unregistering.
class WaitScope {
 public:
  WaitScope(ThreadControl& control, std::unique_lock<std::mutex>& lock, std::condition_variable* cv)
      : control_(control), lock_(lock) {
    lock_.unlock();
    control_.registerWait(lock_.mutex(), cv);
    lock_.lock();
  }
  ~WaitScope() {
    lock_.unlock();
    control_.unregisterWait();
    lock_.lock();
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  ThreadControl& control_;
  std::unique_lock<std::mutex>& lock_;
};

void setCurrent(std::shared_ptr<ThreadControl> control) { tlsControl = std::move(control); }

}  // namespace

std::shared_ptr<ThreadControl> currentThreadShared() {
  if (!tlsControl) tlsControl = std::make_shared<ThreadControl>();
  return tlsControl;
}

ThreadControl& currentThread() { return *currentThreadShared(); }

void checkKilled() {
  if (currentThread().killed()) throw ThreadKilled{};
}

bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
               std::chrono::steady_clock::time_point deadline, const std::function<bool()>& pred) {
  ThreadControl& self = currentThread();
  for (;;) {
    if (self.killed()) throw ThreadKilled{};
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    {
      WaitScope scope(self, lock, &cv);
      while (!self.killed() && !pred()) {
        if (cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
      }
    }
    // The scope let go of the lock for a moment: the answer is taken again above, under the lock
    // that the caller then keeps.
  }
}

void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<bool()>& pred) {
  waitUntil(lock, cv, std::chrono::steady_clock::time_point::max(), pred);
}

void sleepFor(std::chrono::milliseconds duration) {
  ThreadControl& self = currentThread();
  if (self.killed()) throw ThreadKilled{};
  if (duration.count() <= 0) return;
  // The eventfd becomes readable on a kill.
  waitReadable(-1, duration);
}

bool waitReadable(int fd, std::chrono::milliseconds timeout) {
  return waitReadable(std::span<const int>(&fd, 1), timeout);
}

bool waitReadable(std::span<const int> waited, std::chrono::milliseconds timeout) {
  ThreadControl& self = currentThread();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  constexpr size_t kMost = 8;
  for (;;) {
    if (self.killed()) throw ThreadKilled{};
    pollfd fds[kMost + 1];
    int n = 0;
    fds[n++] = pollfd{self.wakeFd(), POLLIN, 0};
    for (const int fd : waited) {
      if (fd >= 0 && n <= static_cast<int>(kMost)) fds[n++] = pollfd{fd, POLLIN, 0};
    }
    int ms = -1;
    if (timeout.count() >= 0) {
      const auto left = deadline - std::chrono::steady_clock::now();
      // Rounded up, so that a sleep never ends early, and a rest below a millisecond is waited for
      // rather than polled for in a busy loop.
      ms = left <= left.zero() ? 0
                               : static_cast<int>(std::min<int64_t>(
                                     std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT32_MAX));
    }
    int r = ::poll(fds, static_cast<nfds_t>(n), ms);
    if (r < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    if (self.killed()) throw ThreadKilled{};
    for (int i = 1; r > 0 && i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
    }
    if (timeout.count() >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// ---- KillableThread ----

struct KillableThread::State {
  std::shared_ptr<ThreadControl> control = std::make_shared<ThreadControl>();
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

KillableThread::KillableThread(std::string name, std::function<void()> body)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, body = std::move(body)]() {
    setCurrent(state->control);
    try {
      body();
    } catch (const ThreadKilled&) {
      // The kill has unwound the body: the normal end of a killed thread.
    }
    {
      std::lock_guard<std::mutex> guard(state->mutex);
      state->done = true;
    }
    state->cv.notify_all();
  });
}

KillableThread& KillableThread::operator=(KillableThread&& other) noexcept {
  if (this != &other) {
    if (thread_.joinable()) {
      state_->control->kill();
      thread_.join();
    }
    name_ = std::move(other.name_);
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

KillableThread::~KillableThread() {
  if (thread_.joinable()) {
    state_->control->kill();
    thread_.join();
  }
}

bool KillableThread::alive() const {
  if (!state_ || !thread_.joinable()) return false;
  std::lock_guard<std::mutex> guard(state_->mutex);
  return !state_->done;
}

void KillableThread::kill() {
  if (state_) state_->control->kill();
}

void KillableThread::join() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    wait(lock, state_->cv, [this] { return state_->done; });
  }
  thread_.join();
}

bool KillableThread::joinFor(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  bool done;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    done = waitUntil(lock, state_->cv, std::chrono::steady_clock::now() + timeout, [this] { return state_->done; });
  }
  if (done) thread_.join();
  return done;
}

// ---- Mutex ----

void Mutex::lock() {
  auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  if (owner_ == self) {
    ++depth_;
    return;
  }
  wait(guard, cv_, [this] { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
}

bool Mutex::try_lock() {
  auto self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(mutex_);
  if (owner_ == self) {
    ++depth_;
    return true;
  }
  if (depth_ != 0) return false;
  owner_ = self;
  depth_ = 1;
  return true;
}

void Mutex::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (owner_ != std::this_thread::get_id() || depth_ == 0) return;
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
  }
  // All: a woken waiter that was killed meanwhile would otherwise swallow the wake-up.
  cv_.notify_all();
}

bool Mutex::heldByCurrentThread() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id();
}

}  // namespace platform::thread
