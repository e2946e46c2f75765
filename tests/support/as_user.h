// Runs a piece of a test in a child process under another user id, as a second account of the
// installation would (needs root: the tests run as root), or in a child of its own (a run that might
// hang). For tests only.
#pragma once

#include <grp.h>
#include <stdlib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/command.h"

namespace tests::support {

// Runs body in a forked child as uid/gid (no supplementary groups but extraGroup when it is above 0)
// with the umask; answers whether body answered true.
inline bool runAsUser(uid_t uid, gid_t gid, mode_t mask, const std::function<bool()>& body, gid_t extraGroup = 0) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    return false;
  }
  if (pid == 0) {
    const gid_t groups[1] = {extraGroup};
    if (::setgroups(extraGroup > 0 ? 1 : 0, groups) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(2);
    }
    ::umask(mask);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a piece of a test run in a child process answered, and what it wrote on standard error.
struct ChildAnswer {
  bool answered = false;
  std::string errors;
};

// Runs body in a forked child with its standard error in a file. A child still running after ten
// minutes is killed: a safety net for a run that would hang (answered false), never a measure of time.
inline ChildAnswer runInChild(const std::function<bool()>& body) {
  char name[] = "/tmp/korvan-child-XXXXXX";
  const int errors = ::mkstemp(name);
  if (errors < 0) {
    return {};
  }
  ::unlink(name);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(errors, 2);
    ::alarm(600);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ChildAnswer answer;
  answer.answered = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(errors, buffer, sizeof buffer, at);
    if (n <= 0) break;
    answer.errors.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  ::close(errors);
  return answer;
}

// A user id and a group id that no account of this host has, at or below the given ones.
inline uid_t unusedUser(uid_t from = 64999) {
  while (::getpwuid(from) != nullptr) --from;
  return from;
}
inline gid_t unusedGroup(gid_t from = 64999) {
  while (::getgrgid(from) != nullptr) --from;
  return from;
}

// The account's name, as refusals name an owner; the number where the host has no such account.
inline std::string accountName(uid_t uid) {
  const struct passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

// A shell command line run by another account, a program of its own under setpriv (Debian
// util-linux), in the folder; whether it ended with exit code 0.
inline bool shellAsUser(uid_t uid, gid_t gid, const std::string& command, const std::string& folder) {
  return runCommand({"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
                     "/bin/sh", "-c", command},
                    folder)
             .exitCode == 0;
}

}  // namespace tests::support
