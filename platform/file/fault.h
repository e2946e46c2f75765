// The fault seam of the file module: while a FaultInjection lives, the nth call of one kind fails
// with a chosen errno (or the process kills itself there, to leave the files as a crash would), in the
// manner of SQLite's overridable system-call table. An injection made while another lives adds to it.
// Calls are also counted, so that benchmarks can print system calls per record.
//
// An injection may be narrowed to one file: then only the calls on a path that contains a given part
// count (open, rename by either name, unlink), and the descriptor calls (write, fsync ...) on
// descriptors opened on such a path while it lives. So a test can fail one writer's file while the
// logs and everything else go on.
//
// Programs started by tests take the same injection from the environment variable
// KORVAN_FILE_FAULT="<call>:<nth>[:<errno>|kill][:sticky|:<times>][@<path part>]", for example
// "write:3:28" (ENOSPC on the third write), "pwrite:5:kill", "unlink:1:13:sticky@600.JOB" (that file
// can never be removed) or "unlink:1:1:4@F200001" (the first four tries fail); several faults are
// separated by ';'.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::file {

enum class Call { kOpen, kRead, kWrite, kPread, kPwrite, kFsync, kFtruncate, kRename, kUnlink, kFstat, kFcntl, kCount };

// "open", "write", ... as the environment variable names them.
std::optional<Call> callNamed(std::string_view name);
std::string_view callName(Call call);

// Calls of a kind made by this process so far (counted whether or not an injection is active).
uint64_t callCount(Call call);
uint64_t totalCallCount();

class FaultInjection {
 public:
  enum class Action { kFail, kKill };
  static constexpr int kEvery = 1 << 30;
  struct Fault {
    Call call = Call::kWrite;
    int nth = 1;
    int error = EIO;
    int times = 1;  // calls that fail from the nth on; kEvery: every later one (a disk that stays full)
    Action action = Action::kFail;
    std::string pathPart;  // empty: every file
  };
  // The nth call (1-based, counted from now) of `call` fails with `error`, and the calls after it up to
  // `times` in all. kKill sends SIGKILL to the process before the nth call is made.
  explicit FaultInjection(Fault fault);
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
