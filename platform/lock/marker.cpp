#include "platform/lock/marker.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file/file.h"
#include "platform/path/path.h"

namespace platform::lock {

Marker Marker::create(std::string_view path) { return acquire(path, true); }

Marker Marker::holdExisting(std::string_view path) { return acquire(path, false); }

Marker Marker::acquire(std::string_view path, bool create) {
  Marker m;
  m.path_ = path::resolve(path);
  // A marker removed (by hand, or by an older version at its end) between our open and our lock would
  // leave us holding a deleted file while the next instance creates a new one: check that the lock is
  // on the file that the name shows, and try again otherwise.
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = create ? file::openFile(m.path_, O_RDWR | O_CREAT, file::kSharedFileMode).release()
                    : file::openFile(m.path_, O_RDONLY).release();
    if (fd < 0 && create && (errno == EACCES || errno == EPERM)) {
      fd = file::openFile(m.path_, O_RDONLY).release();
    }
    if (fd < 0) {
      m.error_ = errno;
      return m;
    }
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      m.error_ = errno;
      ::close(fd);
      return m;
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(m.path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m.fd_ = fd;
      m.error_ = 0;
      return m;
    }
    ::close(fd);
    if (!create) break;
  }
  m.error_ = ENOENT;
  return m;
}

Marker::Marker(Marker&& other) noexcept : fd_(other.fd_), error_(other.error_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

Marker& Marker::operator=(Marker&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    error_ = other.error_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

Marker::~Marker() { close(); }

void Marker::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::lock
