/*
 * Spawns a program with standard input from /dev/null and both outputs on pipes, drains the pipes
 * together, then waits and records the exit code; outputOf, haveProgram and missingPython are
 * checks built on runCommand.
 */
#include "tests/support/command.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/files.h"

// Passed to posix_spawnp so the started program inherits the current environment, including
// variables a ScopedVariable set.
extern char** environ;

namespace tests::support {
namespace {

// Reads both pipes to their ends without letting either fill up and block the program.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  // Runs until both pipes reach end of file or a read error other than EINTR; a finished slot gets
  // fd -1, which poll skips.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& workingFolder) {
  CommandResult result;
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps the original pipe descriptors out of the started program, which gets only the
  // copies on 1 and 2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc == 0) drain(outPipe[0], errPipe[0], result.output, result.errors);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  if (rc != 0) {
    result.errors = "cannot start " + argv[0];
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A program killed by a signal, e.g. SIGKILL (9), reports 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string outputOf(const std::vector<std::string>& argv) {
  const CommandResult r = runCommand(argv);
  return r.exitCode == 0 ? r.output : "<exit " + std::to_string(r.exitCode) + "> " + r.output + r.errors;
}

bool haveProgram(const std::string& name) {
  // The name goes in as $1 rather than into the script text, so shell characters in it are not
  // interpreted.
  return runCommand({"/bin/sh", "-c", "command -v \"$1\"", "sh", name}).exitCode == 0;
}

std::string missingPython(const std::string& modules) {
  const CommandResult r = runCommand({"/usr/bin/python3", "-c", "import " + modules});
  if (r.exitCode == 0) return {};
  const std::vector<std::string> lines = splitLines(r.errors);
  return "/usr/bin/python3 with " + modules + (lines.empty() ? std::string() : ": " + lines.back());
}

}  // namespace tests::support
