/*
 * Starts child programs with posix_spawn and tracks them through Child. Child::start puts the
 * spawn settings (standard handles, closed descriptors, working folder, signal defaults) into a
 * SpawnSetup, spawns, and opens a pidfd if it can. waitFor polls reap() and sleeps between tries,
 * either on the pidfd or in steps of 50 ms. A Child that is dropped, moved over or detached before
 * its end hands its pid to a detached reaper thread. run, runAsync and runShell are thin wrappers
 * around start.
 */
#include "platform/process/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <climits>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "platform/thread/thread.h"

// The child gets this process's current environment, including any variables set with setenv.
extern char** environ;

namespace platform::process {
namespace {

// A child killed by signal 15 gives 128 + 15 = 143; a status that is neither exited nor signalled
// gives -1.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The result is -1 when the system headers lack pidfd_open or the kernel refuses the call; callers
// then fall back to polling.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// A child nobody waits for any more is reaped by a small detached thread, so it leaves no zombie.
void reapInBackground(pid_t pid) {
  // Only EINTR causes another wait; any other error ends the thread.
  std::thread([pid] {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  }).detach();
}

// Initialises and destroys the spawn file actions and attributes, so every early return in start()
// frees them.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Child Child::start(const std::vector<std::string>& argv, const StartOptions& options) {
  Child c;
  // An empty program name is reported as ENOENT without trying to spawn.
  if (argv.empty() || argv[0].empty()) {
    c.error_ = ENOENT;
    return c;
  }
  SpawnSetup s;
  int rc = 0;
  if (options.hidden) {
    for (int fd = 0; fd < 3 && rc == 0; ++fd) {
      // Standard input is opened read-only and output and error write-only; the loop stops at the
      // first failure.
      rc = ::posix_spawn_file_actions_addopen(&s.actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  // Every descriptor above the standard ones is closed in the child, also those opened by libraries
  // without O_CLOEXEC.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&s.actions_, 3);
  if (rc == 0 && !options.workingFolder.empty()) {
    rc = ::posix_spawn_file_actions_addchdir_np(&s.actions_, options.workingFolder.c_str());
  }
  // The child starts with no blocked signals and every signal at its default action, whatever this
  // process has blocked or ignored. The flags line is needed for both settings to take effect.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(&s.attr_, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&s.attr_, &all);
  if (rc == 0) rc = ::posix_spawnattr_setflags(&s.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc != 0) {
    c.error_ = rc;
    return c;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // A name with any slash is spawned as that path; a bare name goes through the PATH search of
  // posix_spawnp.
  bool searchPath = argv[0].find('/') == std::string::npos;
  rc = searchPath ? ::posix_spawnp(&pid, args[0], &s.actions_, &s.attr_, args.data(), environ)
                  : ::posix_spawn(&pid, args[0], &s.actions_, &s.attr_, args.data(), environ);
  if (rc != 0) {
    c.error_ = rc;
    return c;
  }
  c.pid_ = pid;
  // pidFd_ may be -1; waitFor then polls instead of waiting on it.
  c.pidFd_ = openPidFd(pid);
  return c;
}

// The source keeps its exit fields, but with pid -1 its destructor neither reaps nor closes
// anything.
Child::Child(Child&& other) noexcept
    : pid_(other.pid_), pidFd_(other.pidFd_), error_(other.error_), exitCode_(other.exitCode_), ended_(other.ended_) {
  other.pid_ = -1;
  other.pidFd_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is detached first, so it is reaped in the background rather than left
    // behind.
    detach();
    pid_ = other.pid_;
    pidFd_ = other.pidFd_;
    error_ = other.error_;
    exitCode_ = other.exitCode_;
    ended_ = other.ended_;
    other.pid_ = -1;
    other.pidFd_ = -1;
  }
  return *this;
}

Child::~Child() { detach(); }

void Child::detach() {
  // An ended child has already been waited for; only an unended one gets a reaper thread.
  if (pid_ > 0 && !ended_) reapInBackground(pid_);
  if (pidFd_ >= 0) ::close(pidFd_);
  pidFd_ = -1;
  pid_ = -1;
}

bool Child::reap(bool block) {
  if (ended_) return true;
  int status = 0;
  for (;;) {
    // If waitpid fails with any error except EINTR, such as no such child, the loop falls through
    // to the lost-exit-code branch below.
    pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r == pid_) {
      exitCode_ = exitCodeOf(status);
      ended_ = true;
      return true;
    }
    // With WNOHANG, 0 means the child is still running.
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // Reaped elsewhere (SIGCHLD ignored): the exit code is lost.
    exitCode_ = -1;
    ended_ = true;
    return true;
  }
}

bool Child::waitFor(std::chrono::milliseconds timeout) {
  // A Child that never started or was detached counts as ended at once.
  if (pid_ <= 0) return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (reap(false)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative time-out means no deadline. For example, with 200 ms and no pidfd, the loop
    // sleeps in steps of 50 ms until the child ends or the time is up.
    if (timeout.count() >= 0 && left.count() <= 0) return false;
    // The pidfd becomes readable when the child ends; without one, look again every 50 ms.
    std::chrono::milliseconds step = pidFd_ >= 0 ? left : std::min(left, std::chrono::milliseconds(50));
    // With no deadline, the step is -1 on a pidfd and 50 ms without one.
    if (timeout.count() < 0) step = pidFd_ >= 0 ? std::chrono::milliseconds(-1) : std::chrono::milliseconds(50);
    thread::waitReadable(pidFd_, step);
  }
}

int Child::wait() {
  // A Child that never started answers -1 without waiting.
  if (pid_ <= 0) return -1;
  waitFor(std::chrono::milliseconds(-1));
  return exitCode_;
}

std::optional<std::string> findOnPath(std::string_view name) {
  // A name with a slash is a path, which posix_spawnp would not search either.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* searchPath = std::getenv("PATH");
  std::string_view folders = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    std::string candidate(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    // An empty PATH entry, such as a leading colon, stands for the current folder.
    if (candidate.empty()) candidate.push_back('.');
    candidate.append("/").append(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0) {
      continue;
    }
    // A relative hit is made absolute with the current folder; if getcwd fails, that candidate is
    // skipped.
    if (!candidate.starts_with('/')) {
      char cwd[PATH_MAX];
      if (::getcwd(cwd, sizeof cwd) == nullptr) continue;
      candidate = std::string(cwd) + "/" + candidate;
    }
    return candidate;
  }
  return std::nullopt;
}

int run(const std::vector<std::string>& argv, const StartOptions& options) {
  Child c = Child::start(argv, options);
  if (!c.started()) return -1;
  return c.wait();
}

bool runAsync(const std::vector<std::string>& argv, const StartOptions& options) {
  Child c = Child::start(argv, options);
  if (!c.started()) return false;
  // The started child keeps running and its pid goes to the background reaper.
  c.detach();
  return true;
}

int runShell(std::string_view commandLine, const StartOptions& options) {
  // The whole command line becomes the single argument that follows -c.
  return run({"/bin/sh", "-c", std::string(commandLine)}, options);
}

}  // namespace platform::process
