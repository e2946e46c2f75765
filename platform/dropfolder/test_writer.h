// A writer in another process that pauses in the middle of a file, as the office application's
// printing may (for tests only).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::dropfolder::testing {

// Writes the first part of a file, then waits with the file open until it is told to write the rest and
// close it.
class PausingWriter {
 public:
  PausingWriter(const std::string& path, const std::string& first, const std::string& rest) {
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild[1]);
      ::close(toParent[0]);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      bool ok = fd >= 0 && ::write(fd, first.data(), first.size()) == static_cast<ssize_t>(first.size());
      char c = ok ? '1' : '0';
      ok = ::write(toParent[1], &c, 1) == 1 && ::read(toChild[0], &c, 1) == 1;
      ok = ok && ::write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()) && ::close(fd) == 0;
      ::_exit(ok ? 0 : 1);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    toChild_ = toChild[1];
    char c = '0';
    paused_ = ::read(toParent[0], &c, 1) == 1 && c == '1';
    ::close(toParent[0]);
  }
  ~PausingWriter() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      finish();
    }
  }
  bool paused() const { return paused_; }
  // Writes the rest, closes, and answers whether the writer ended well.
  bool finish() {
    if (toChild_ >= 0) {
      [[maybe_unused]] ssize_t n = ::write(toChild_, "g", 1);
      ::close(toChild_);
      toChild_ = -1;
    }
    int status = 0;
    const bool ended = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  bool paused_ = false;
};

}  // namespace platform::dropfolder::testing
