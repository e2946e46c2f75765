#include "platform/lock/named_lock.h"

#include "platform/lock/lock_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::lock {
namespace {

// Creates the folder and its parents; everyone may create locks there (the service and the tools may
// run under different users), like /run/lock itself.
void makeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      std::string part = folder.substr(0, pos);
      if (::mkdir(part.c_str(), 01777) == 0) ::chmod(part.c_str(), 01777);
    }
  }
}

std::string safeName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

}  // namespace

std::string lockFolder() {
  const char* env = std::getenv("KORVAN_LOCKDIR");
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string("/run/lock/korvan");
}

NamedLock NamedLock::tryCreate(std::string_view name) {
  std::string folder = lockFolder();
  std::string file = folder + "/" + safeName(name) + ".lck";
  int fd = openLockFile(file).release();
  if (fd < 0 && errno == ENOENT) {
    makeFolders(folder);
    fd = openLockFile(file).release();
  }
  if (fd < 0) return NamedLock(State::kFailed, -1, errno);
  // Keep descriptor 0-2 free for the standard handles: a handle is never 0.
  if (fd < 3) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fd);
    if (moved < 0) return NamedLock(State::kFailed, -1, err);
    fd = moved;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return NamedLock(State::kOwned, fd, 0);
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return NamedLock(State::kAlreadyExists, fd, 0);
    int err = errno;
    ::close(fd);
    return NamedLock(State::kFailed, -1, err);
  }
}

NamedLock::NamedLock(NamedLock&& other) noexcept : state_(other.state_), fd_(other.fd_), error_(other.error_) {
  other.fd_ = -1;
  other.state_ = State::kFailed;
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  if (this != &other) {
    close();
    state_ = other.state_;
    fd_ = other.fd_;
    error_ = other.error_;
    other.fd_ = -1;
    other.state_ = State::kFailed;
  }
  return *this;
}

NamedLock::~NamedLock() { close(); }

int NamedLock::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void NamedLock::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::lock
