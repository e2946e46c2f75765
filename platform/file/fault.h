// The fault seam of the file module: while a FaultInjection lives, the nth call of one kind fails
// with a chosen errno (or the process kills itself there, to leave the files as a crash would), in the
// manner of SQLite's overridable system-call table. Calls are also counted, so that benchmarks can
// print system calls per record.
//
// Programs started by tests take the same injection from the environment variable
// KORVAN_FILE_FAULT="<call>:<nth>[:<errno>|kill][:sticky]", for example "write:3:28" (ENOSPC on the
// third write) or "pwrite:5:kill".
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::file {

enum class Call { kOpen, kRead, kWrite, kPread, kPwrite, kFsync, kFtruncate, kRename, kUnlink, kFstat, kFcntl, kCount };

// "open", "write", ... as the environment variable names them.
std::optional<Call> callNamed(std::string_view name);

// Calls of a kind made by this process so far (counted whether or not an injection is active).
uint64_t callCount(Call call);
uint64_t totalCallCount();

class FaultInjection {
 public:
  enum class Action { kFail, kKill };
  // The nth call (1-based, counted from now) of `call` fails with `error`; with `sticky`, every later
  // one too (a disk that stays full). kKill sends SIGKILL to the process before that call is made.
  FaultInjection(Call call, int nth, int error = EIO, bool sticky = false);
  FaultInjection(Call call, int nth, Action action);
  ~FaultInjection();
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  // Calls of the chosen kind seen since the injection began, and whether one was made to fail.
  int seen() const;
  bool fired() const;

  struct State;

 private:
  State* state_;
  State* previous_;
};

}  // namespace platform::file
