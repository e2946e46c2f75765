#include "platform/lock/named_lock.h"

#include "platform/lock/lock_file.h"
#include "platform/trust/trust.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::lock {
namespace {

// Only the installation's group may lock: the set-group-id bit gives new lock files the folder's group.
constexpr mode_t kFolderMode = S_ISGID | 0770;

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

// The lock folder, reached once: the folder above it by its path (the administrator's: /run/lock or
// $KORVAN_LOCKDIR; missing folders there are made 0755, as mkdir -p), the lock folder itself by its
// name in that folder without following a link. The folder above is open to every local user
// (/run/lock is 1777): a link or a folder of theirs may be put at the name at any time before it
// exists, so nothing is ever done through the name.
struct Folder {
  file::Fd above;    // the folder that holds it
  std::string name;  // its name there
  file::Fd fd;       // the lock folder (O_PATH: looked at and searched, not changed)
  struct stat st {};
  bool made = false;  // made by this call
};

// A folder in the folder `at`, opened for looking and searching (O_PATH), made first when missing.
file::Fd openOrMake(int at, const std::string& name, int noLink, mode_t mode, bool& made) {
  made = false;
  file::Fd fd = file::openFileAt(at, name, O_PATH | O_DIRECTORY | noLink);
  if (fd.valid() || errno != ENOENT) return fd;
  made = ::mkdirat(at, name.c_str(), mode) == 0;
  if (!made && errno != EEXIST) {
    errno = ENOENT;  // not there, and not to be made here
    return fd;
  }
  return file::openFileAt(at, name, O_PATH | O_DIRECTORY | noLink);
}

file::Fd openAbove(const std::string& path) {
  file::Fd at = file::openFile(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY);
  size_t start = 0;
  while (at.valid() && start < path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    start = slash + 1;
    bool made = false;
    if (!part.empty() && part != ".") at = openOrMake(at.get(), part, 0, 0755, made);
  }
  return at;
}

// The lock folder, made when missing (2770 whatever the umask, the taker's group until start-up sets
// it). Nothing (errno set) when it cannot be made or reached; ELOOP for a link and ENOTDIR for
// anything else but a folder at its name.
std::optional<Folder> openFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  const size_t slash = folder.rfind('/');
  Folder f;
  f.name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  f.above = openAbove(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash));
  if (!f.above.valid()) return std::nullopt;
  f.fd = openOrMake(f.above.get(), f.name, O_NOFOLLOW, 0770, f.made);
  if (!f.fd.valid()) {
    const int err = errno;
    struct stat st {};
    const bool link = ::fstatat(f.above.get(), f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    errno = link ? ELOOP : err;
    return std::nullopt;
  }
  if (::fstat(f.fd.get(), &f.st) != 0) return std::nullopt;
  return f;
}

// The lock folder opened for changes, through the descriptor that was looked at.
file::Fd reopen(const Folder& f) { return file::openFileAt(f.fd.get(), ".", O_RDONLY | O_DIRECTORY); }

// The installation's group and 2770 for the folder and 0660 for the lock files of this user (all for
// root), each through a descriptor opened without following a link: the group may write the folder,
// and a member may have put anything at a name in it. A file with other names (a hard link) is not
// this folder's own.
void takeOver(const Folder& f, gid_t group) {
  const file::Fd dir = reopen(f);
  if (!dir.valid()) return;
  const uid_t me = ::geteuid();
  if (f.st.st_gid != group && ::fchown(dir.get(), static_cast<uid_t>(-1), group) != 0) {
    // Not a member of the group: said by the caller.
  }
  (void)::fchmod(dir.get(), kFolderMode);
  DIR* entries = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 3));
  if (entries == nullptr) return;
  while (const dirent* entry = ::readdir(entries)) {
    if (!std::string_view(entry->d_name).ends_with(".lck")) continue;
    const file::Fd lock = file::openFileAt(dir.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    struct stat st {};
    if (!lock.valid() || ::fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (me != 0 && st.st_uid != me)) {
      continue;
    }
    if (st.st_gid != group && ::fchown(lock.get(), static_cast<uid_t>(-1), group) != 0) {
      // Left to its owner's group; the folder's mode still keeps others out.
    }
    (void)::fchmod(lock.get(), 0660);
  }
  ::closedir(entries);
}

// Whether locks may be taken in a folder with this owner and mode: root's or this user's; or, where
// no host made it at boot and the service's user did, one of a group this user is in that others may
// not write. A folder that anyone else put at the name (its parent is open to every local user) is
// not: its owner could remove the lock files and hold their own.
bool lockableFolder(const struct stat& st) {
  if (st.st_uid == 0 || st.st_uid == ::geteuid()) return true;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  if (st.st_gid == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count <= 0 || ::getgroups(count, groups.data()) != count) return false;
  return std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
}

}  // namespace

std::string lockFolder() {
  const char* env = std::getenv("KORVAN_LOCKDIR");
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string("/run/lock/korvan");
}

std::string prepareLockFolder(gid_t group) {
  const std::string folder = lockFolder();
  const std::string remedy = ": nothing is changed through it; remove it (the programs make the folder again)";
  std::optional<Folder> f = openFolder(folder);
  if (!f && errno == ELOOP) {
    return "the lock folder " + folder + " is a link" + remedy;
  }
  if (!f && errno == ENOTDIR) {
    return "the lock folder " + folder + " is not a folder" + remedy;
  }
  if (!f) {
    return "the lock folder " + folder + " cannot be made: " + std::strerror(errno);
  }
  const uid_t me = ::geteuid();
  if (!lockableFolder(f->st)) {
    // Its owner could open it to anyone or exchange it at any time: no lock is taken in it.
    return "the lock folder " + folder + " belongs to user " + trust::accountName(f->st.st_uid) +
           ", not to root, to this program's user or to a group of theirs" + remedy;
  }
  if (me == 0 || f->st.st_uid == me) {
    // Made by the host at boot, the unit, a hand-run program or an older version (1777): the
    // installation's group only.
    takeOver(*f, group);
    struct stat now {};
    if (::fstatat(f->above.get(), f->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != f->st.st_dev ||
        now.st_ino != f->st.st_ino) {
      return "the lock folder " + folder + " was exchanged for another while it was set up" + remedy;
    }
    ::fstat(f->fd.get(), &f->st);
  }
  const struct stat& st = f->st;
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
  // Made here when missing: a lock taken before the start-up set the folder up.
  std::optional<Folder> folder = openFolder(lockFolder());
  if (!folder) return NamedLock(State::kFailed, -1, errno);
  if (!lockableFolder(folder->st)) return NamedLock(State::kFailed, -1, kAnothersLockFolder);
  if (folder->made) {
    const file::Fd dir = reopen(*folder);
    if (dir.valid()) (void)::fchmod(dir.get(), kFolderMode);  // the umask took bits away
  }
  int fd = openLockFileAt(folder->fd.get(), safeName(name) + ".lck", lockFileOf(name)).release();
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
