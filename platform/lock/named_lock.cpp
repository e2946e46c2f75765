#include "platform/lock/named_lock.h"

#include "platform/lock/lock_file.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::lock {
namespace {

// Only the installation's group may lock: the set-group-id bit gives new lock files the folder's group.
constexpr mode_t kFolderMode = S_ISGID | 0770;

// Creates the folder and its parents (those with the usual 0755).
void makeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos == folder.size() || folder[pos] == '/') {
      const std::string part = folder.substr(0, pos);
      const bool last = pos == folder.size();
      if (::mkdir(part.c_str(), last ? kFolderMode : 0755) == 0 && last) {
        ::chmod(part.c_str(), kFolderMode);  // the umask took bits away
      }
    }
  }
}

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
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

std::string prepareLockFolder(gid_t group) {
  const std::string folder = lockFolder();
  makeFolders(folder);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "the lock folder " + folder + " cannot be made: " + std::strerror(errno);
  }
  const uid_t me = ::geteuid();
  if (me == 0 || st.st_uid == me) {
    // Made by the unit, a hand-run program or an older version (1777): the installation's group only.
    if (st.st_gid != group && ::chown(folder.c_str(), static_cast<uid_t>(-1), group) != 0) {
      // Not a member of the group: said below.
    }
    ::chmod(folder.c_str(), kFolderMode);
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string file = folder + "/" + entry->d_name;
        struct stat lock {};
        if (std::string_view(entry->d_name).ends_with(".lck") && ::lstat(file.c_str(), &lock) == 0 &&
            S_ISREG(lock.st_mode) && (me == 0 || lock.st_uid == me)) {
          if (lock.st_gid != group && ::chown(file.c_str(), static_cast<uid_t>(-1), group) != 0) {
            // Left to its owner's group; the folder's mode still keeps others out.
          }
          ::chmod(file.c_str(), 0660);
        }
      }
      ::closedir(dir);
    }
    ::stat(folder.c_str(), &st);
  }
  if ((st.st_mode & S_IWOTH) != 0) {
    return "the lock folder " + folder + " is open to every user (mode " + octal(st.st_mode & 07777) +
           "): anyone can hold back the logs; make it 2770 with the data folder's group";
  }
  if (st.st_gid != group) {
    return "the lock folder " + folder + " belongs to group " + std::to_string(st.st_gid) +
           ", not to the data folder's group " + std::to_string(group) +
           ": the logs may be written without their locks";
  }
  return {};
}

std::string lockFileOf(std::string_view name) { return lockFolder() + "/" + safeName(name) + ".lck"; }

NamedLock NamedLock::tryCreate(std::string_view name) {
  const std::string folder = lockFolder();
  const std::string file = lockFileOf(name);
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
