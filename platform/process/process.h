// Starting programs. A program is started with posix_spawn from an argument vector (never through a
// shell), in a working folder, with its standard handles on /dev/null when hidden, and with every
// other descriptor of this process closed in the child, so that no child ever holds a lock or log of
// ours. The signal mask and dispositions are reset to the defaults in the child.
//
// Only the administrator's own command lines from the settings (the start-up command, the stop
// command) may go through /bin/sh -c: runShell(). Nothing built from outside input goes there.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::process {

struct StartOptions {
  std::string workingFolder;  // empty: this process's current folder
  bool hidden = true;         // standard handles on /dev/null; else inherited
};

// A started child. Not copyable; when it is destroyed unwaited, the child keeps running and is reaped
// in the background (no zombie).
class Child {
 public:
  // argv[0] is the program: a path (taken as it stands) or a bare name searched on PATH.
  // started() is false (and error() holds errno) when it could not be started: missing program,
  // not executable, missing working folder.
  static Child start(const std::vector<std::string>& argv, const StartOptions& options);

  Child() = default;
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool started() const { return pid_ > 0; }
  int error() const { return error_; }
  pid_t pid() const { return pid_; }

  // Waits without a time limit for the end and answers the exit code (128 + signal when killed by a
  // signal). A wait point: a kill of the waiting thread throws ThreadKilled; the child is then left
  // to run to its end and reaped in the background.
  int wait();
  // Waits up to the time; true when the child has ended (exitCode() then valid).
  bool waitFor(std::chrono::milliseconds timeout);
  int exitCode() const { return exitCode_; }
  // Leaves the child running; it is reaped in the background.
  void detach();

 private:
  bool reap(bool block);
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int error_ = 0;
  int exitCode_ = -1;
  bool ended_ = false;
};

// A bare program name searched in the folders of PATH (/usr/bin:/bin when unset), as posix_spawnp
// does: the first executable regular file of that name, as an absolute path.
std::optional<std::string> findOnPath(std::string_view name);

// Starts and waits: the exit code, or -1 at once when the program cannot be started.
int run(const std::vector<std::string>& argv, const StartOptions& options = {});
// Starts and returns at once: true when the program started.
bool runAsync(const std::vector<std::string>& argv, const StartOptions& options = {});
// The administrator's command line through /bin/sh -c; exit code as run() (-1 when /bin/sh cannot start;
// a missing program inside the command line gives the shell's 127).
int runShell(std::string_view commandLine, const StartOptions& options = {});

}  // namespace platform::process
