/*
 * Has a Python helper hold or probe POSIX byte-range locks from another process. ForeignLocks
 * keeps a "hold" child alive, learns from its first output line whether it got the locks, and
 * release() ends it. foreignLockView runs a one-shot probe.
 */
#include "tests/support/posix_locks.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/support/project.h"

extern char** environ;

namespace tests::support {
namespace {

std::vector<std::string> lockCommand(const char* mode, const std::string& file, const std::vector<ByteRange>& ranges) {
  std::vector<std::string> argv{"/usr/bin/python3", sourceFile("tests/support/posix_locks.py"), mode, file};
  // Each range is passed as "offset:length", so {10, 4} becomes "10:4".
  for (const auto& [offset, length] : ranges) argv.push_back(std::to_string(offset) + ":" + std::to_string(length));
  return argv;
}

}  // namespace

ForeignLocks::ForeignLocks(const std::string& file, const std::vector<ByteRange>& ranges) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0 and 1 clears close-on-exec for the child's copies, while the O_CLOEXEC originals
  // close at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::vector<std::string> argv = lockCommand("hold", file, ranges);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  input_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    answer_ = "cannot start /usr/bin/python3";
  } else {
    // Its first line says whether it has them.
    char c = 0;
    ssize_t n = 0;
    // Reads one byte at a time up to the LF, end of file or a non-EINTR error, so only the first
    // line is consumed.
    while ((n = ::read(out[0], &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
      if (n == 1 && c == '\n') break;
      if (n == 1) answer_ += c;
    }
    held_ = answer_ == "held";
  }
  ::close(out[0]);
}

void ForeignLocks::release() {
  // Closing the write end gives the child end of file on its input; waitpid then reaps it,
  // retrying on EINTR.
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  }
  pid_ = -1;
  held_ = false;
}

std::vector<bool> foreignLockView(const std::string& file, const std::vector<ByteRange>& ranges) {
  const CommandResult r = runCommand(lockCommand("probe", file, ranges));
  std::vector<bool> view;
  if (r.exitCode != 0) return view;
  for (const std::string& line : splitLines(r.output)) view.push_back(line == "locked");
  // A line count other than the range count gives an empty view, so no answer is paired with the
  // wrong range.
  if (view.size() != ranges.size()) view.clear();
  return view;
}

}  // namespace tests::support
