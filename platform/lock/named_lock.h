// System-wide named locks: a non-blocking exclusive flock on "<lock folder>/<name>.lck". Holding the
// open descriptor is holding the lock; it dies with its process, so a crash never leaves a lock behind.
// flock locks belong to the open file, so two threads of one process exclude each other too.
// The lock folder is $KORVAN_LOCKDIR (tests) or /run/lock/korvan. Only the installation's group may
// use it (mode 2770, the data folder's group; lock files 0660): anyone who can open a lock file can
// hold it and so hold back every other user's log lines. The host makes it at boot
// (deploy/korvan-tmpfiles.conf), else the unit or the programs' start-up (prepareLockFolder); a lock
// taken before that makes it with the taker's own group. Its parent, /run/lock, is open to every local
// user: the folder is reached by its name in the parent without following a link, made there
// (mkdirat) when missing, and changed and used only through that descriptor; a link or anything but a
// folder at its name is refused.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform::lock {

// Windows' "already exists" answer of a named object that another holder has open.
inline constexpr int kErrorAlreadyExists = 183;

std::string lockFolder();

// The file of a named lock: "<lock folder>/<name>.lck", the name made safe as tryCreate makes it.
std::string lockFileOf(std::string_view name);

// Makes the lock folder for an installation whose data folder belongs to group, or sets an existing
// one right where this user may (its owner, or root): mode 2770 with that group, its lock files 0660
// of that group. Answers "" when the folder is as it should be, else a sentence for the
// administrator saying what is wrong with it. A link or anything but a folder at its name, and a
// folder of another user than root and this one (who could open it to anyone or exchange it at any
// time), are left as they are and said.
std::string prepareLockFolder(gid_t group);

// RAII owner of one lock file descriptor (O_CLOEXEC). Movable, not copyable.
class NamedLock {
 public:
  enum class State { kOwned, kAlreadyExists, kFailed };

  // One try, never waits. The name may not contain '/', '\' or NUL (those are replaced by '_').
  static NamedLock tryCreate(std::string_view name);

  NamedLock() = default;
  NamedLock(NamedLock&& other) noexcept;
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

  State state() const { return state_; }
  bool owned() const { return state_ == State::kOwned; }
  // errno of a failed creation (kFailed), else 0.
  int error() const { return error_; }
  // The descriptor: open for kOwned and kAlreadyExists (like a Windows handle to an existing object),
  // -1 for kFailed.
  int fd() const { return fd_; }
  // Gives up ownership of the descriptor (the caller closes it); the lock stays with it.
  int release();
  void close();

 private:
  NamedLock(State state, int fd, int error) : state_(state), fd_(fd), error_(error) {}
  State state_ = State::kFailed;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform::lock
