#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dropfolder/dropfolder.h"
#include "platform/file/sys.h"

namespace platform::dropfolder {
namespace {

Identity identityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<Identity> identityAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return identityOf(st);
}

DroppedFile DroppedFile::open(const std::string& path) {
  DroppedFile out;
  // Non-blocking: an open that meets a file server's write lease fails at once instead of waiting
  // for its break; a FIFO never stalls the caller.
  out.fd_ = file::openFile(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!out.fd_.valid()) {
    out.error_ = errno;
    return out;
  }
  struct stat st {};
  if (file::sys::fstat(out.fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    out.error_ = S_ISREG(st.st_mode) ? errno : EISDIR;
    out.fd_ = file::Fd();
    return out;
  }
  out.identity_ = identityOf(st);
  // A lease break is signalled to its holder, with SIGIO by default, which would end the process.
  // The holder asks F_GETLEASE instead, so the signal is one whose default is to be ignored.
  if (::fcntl(out.fd_.get(), F_SETSIG, SIGURG) == 0 && ::fcntl(out.fd_.get(), F_SETLEASE, F_RDLCK) == 0) {
    out.writer_ = Writer::kClosed;
    out.leased_ = true;
  } else if (errno == EAGAIN) {
    out.writer_ = Writer::kOpen;
  }
  // Any other answer (not the owner and no CAP_LEASE, a file system without leases): unknown.
  return out;
}

std::optional<std::string> DroppedFile::readAll() {
  if (!fd_.valid() || ::lseek(fd_.get(), 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  return file::readAll(fd_.get());
}

bool DroppedFile::unchanged() const {
  struct stat st {};
  if (!fd_.valid() || file::sys::fstat(fd_.get(), &st) != 0 || identityOf(st) != identity_) {
    return false;
  }
  // A breaking lease answers the type it is being broken to.
  return !leased_ || ::fcntl(fd_.get(), F_GETLEASE) == F_RDLCK;
}

bool DroppedFile::unchangedAt(const std::string& path) const {
  const std::optional<Identity> named = identityAt(path);
  return named && *named == identity_ && unchanged();
}

void DroppedFile::close() {
  fd_ = file::Fd();
  leased_ = false;
}

}  // namespace platform::dropfolder
