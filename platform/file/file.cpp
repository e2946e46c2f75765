/*
 * Reads and writes files through the sys:: wrappers, so that every system call is counted and open
 * to injected faults. Fd owns one descriptor. openFile adds O_CLOEXEC and gives a new file back
 * its group bits. The read and write loops repeat EINTR and short transfers. ReplacementFile
 * buffers writes into a uniquely named temporary file beside the target; commit() flushes it,
 * optionally fsyncs it, closes it, renames it over the target and syncs the folder, while
 * discard() or the destructor removes it. temporaryNameOf parses that temporary name, and
 * removeTemporaryFiles uses it to find leftovers of one target.
 */
#include "platform/file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <vector>

#include "platform/file/sys.h"
#include "platform/path/path.h"

namespace platform::file {
namespace {

// The folder to sync for a file: "." for a bare name, which lies in the working folder.
std::string folderToSync(const std::string& path) {
  const std::string folder = platform::path::folderOf(path);
  return folder.empty() ? "." : folder;
}

// 65536 bytes: the read chunk of readAll and the threshold at which ReplacementFile writes out its
// buffer.
constexpr size_t kBufferSize = 1 << 16;

// Keeps errno across clean-up calls that may change it.
class SavedErrno {
 public:
  // Captures errno at construction and restores it when the scope ends, so clean-up calls cannot
  // hide the failing step's error.
  SavedErrno() : saved_(errno) {}
  ~SavedErrno() { errno = saved_; }

 private:
  int saved_;
};

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) sys::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    // Closes this object's own descriptor before taking over the other's; the self-move check
    // keeps a descriptor from closing itself.
    if (fd_ >= 0) sys::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool Fd::close() noexcept {
  // The descriptor is released before closing, so a failed close still leaves -1 and the
  // destructor never closes a number that may already be reused.
  const int fd = release();
  if (fd < 0) {
    errno = EBADF;
    return false;
  }
  return sys::close(fd) == 0;
}

Fd openFile(const std::string& path, int flags, mode_t mode) { return openFileAt(AT_FDCWD, path, flags, mode); }

Fd openFileAt(int folder, const std::string& name, int flags, mode_t mode) {
  Fd fd(folder == AT_FDCWD ? sys::open(name.c_str(), flags | O_CLOEXEC, mode)
                           : sys::openat(folder, name.c_str(), flags | O_CLOEXEC, mode));
  constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
  // Only a creating open whose mode asks for group write is adjusted; a private mode such as 0600
  // is left to the umask.
  if (fd.valid() && (flags & O_CREAT) != 0 && (mode & S_IWGRP) != 0) {
    // Created now, as far as can be told without a second open: empty and ours. The umask took the
    // group's bits away; they are given back (an existing empty file of ours may get them too).
    SavedErrno keep;
    struct stat st {};
    // Example: mode 0664 under umask 022 creates 0644, whose group bits 0040 differ from 0060, so
    // fchmod sets 0644|0060 = 0664. Under umask 077 the result is 0600|0060 = 0660, and the
    // others' bits stay as the umask left them.
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & kGroupReadWrite) != (mode & kGroupReadWrite)) {
      (void)::fchmod(fd.get(), (st.st_mode & 07777) | (mode & kGroupReadWrite));
    }
  }
  return fd;
}

std::optional<std::string> readAll(int fd, size_t maxBytes) {
  std::string out;
  char buf[kBufferSize];
  for (;;) {
    const ssize_t n = sys::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    // out.size() never exceeds maxBytes, so the subtraction cannot wrap. With maxBytes 4 and a
    // 5-byte file, the first read returns 5 > 4, which gives EFBIG.
    if (static_cast<size_t>(n) > maxBytes - out.size()) {
      errno = EFBIG;
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> readAll(const std::string& path, size_t maxBytes) {
  Fd fd = openFile(path, O_RDONLY);
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (sys::fstat(fd.get(), &st) != 0) return std::nullopt;
  // Any non-regular file, a FIFO as well as a folder, is reported as EISDIR.
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return std::nullopt;
  }
  return readAll(fd.get(), maxBytes);
}

bool readExact(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = sys::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // An end of file before size bytes have arrived also answers false.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Writes size bytes from p, write(from, count, done) writing the next part: an interrupted call is
// repeated, a call that writes nothing counts as a full disk.
template <typename Write>
bool writeLoop(const char* p, size_t size, const Write& write) {
  size_t done = 0;
  while (done < size) {
    // done is passed in so that pwriteAll can advance its offset; writeAll ignores it.
    const ssize_t n = write(p + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes would loop forever, so it is reported as a full disk.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  return writeLoop(bytes.data(), bytes.size(),
                   [fd](const char* from, size_t count, size_t) { return sys::write(fd, from, count); });
}

bool pwriteAll(int fd, const void* data, size_t size, off_t offset) {
  return writeLoop(static_cast<const char*>(data), size, [fd, offset](const char* from, size_t count, size_t done) {
    return sys::pwrite(fd, from, count, offset + static_cast<off_t>(done));
  });
}

ssize_t preadFull(int fd, void* data, size_t size, off_t offset) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = sys::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // At end of file the loop stops, and the count read so far is returned.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool append(const std::string& path, std::string_view bytes, mode_t mode) {
  Fd fd = openFile(path, O_WRONLY | O_CREAT | O_APPEND, mode);
  if (!fd.valid()) return false;
  // One write call: O_APPEND places it at the end as a whole, even with other writers.
  const ssize_t n = sys::write(fd.get(), bytes.data(), bytes.size());
  // A short write is not continued, because a second write could be interleaved with another
  // process's entry; the shortfall is reported as ENOSPC.
  if (n < 0 || static_cast<size_t>(n) != bytes.size()) {
    if (n >= 0) errno = ENOSPC;
    return false;
  }
  // The close result is returned, because a delayed write error can first appear at close.
  return fd.close();
}

bool syncFile(int fd) { return sys::fsync(fd) == 0; }

bool syncFolder(const std::string& folder) {
  Fd fd = openFile(folder, O_RDONLY | O_DIRECTORY);
  return fd.valid() && syncFile(fd.get());
}

bool removeFile(const std::string& path) { return sys::unlink(path.c_str()) == 0; }

std::string kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "something else";
}

bool renameFile(const std::string& from, const std::string& to) {
  return sys::rename(from.c_str(), to.c_str()) == 0 && syncFolder(folderToSync(to));
}

bool claimFile(const std::string& from, const std::string& to) {
  return sys::renameNoReplace(from.c_str(), to.c_str()) == 0;
}

ReplacementFile::ReplacementFile(std::string target, mode_t modeIfNew) : target_(std::move(target)) {
  struct stat old;
  const bool existed = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::random_device random;
  // Names take the form "<target>.~<pid>-<random>". EEXIST tries another name, up to 32 times, and
  // any other error stops at once.
  for (int attempt = 0; attempt < 32 && !fd_.valid(); ++attempt) {
    temp_ = target_ + ".~" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    fd_ = openFile(temp_, O_WRONLY | O_CREAT | O_EXCL, existed ? (old.st_mode & 07777) : modeIfNew);
    if (!fd_.valid() && errno != EEXIST) break;
  }
  if (!fd_.valid()) {
    // With no file, temp_ is emptied so that ok() and commit() fail and discard() has nothing to
    // unlink.
    temp_.clear();
    return;
  }
  // The umask applied at creation; an existing file's exact mode is kept, and its owner where we may
  // give the file away (else it stays ours, which both programs can still read).
  if (existed) {
    (void)::fchmod(fd_.get(), old.st_mode & 07777);
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0) {
      // Not ours to give away: the file stays ours.
    }
  }
  buffer_.reserve(kBufferSize);
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::flush() {
  if (!buffer_.empty() && !failed_) failed_ = !writeAll(fd_.get(), buffer_);
  buffer_.clear();
  return !failed_;
}

bool ReplacementFile::write(std::string_view bytes) {
  // size_ counts every byte passed in, even after a failure.
  size_ += static_cast<long long>(bytes.size());
  if (!ok()) return false;
  // Example: a 70000-byte write exceeds the buffer, flushes the empty buffer and is written
  // directly (write 1); "tail" is then buffered and written by commit's flush (write 2).
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!flush()) return false;
    if (bytes.size() >= kBufferSize) {
      failed_ = !writeAll(fd_.get(), bytes);
      return !failed_;
    }
  }
  buffer_.append(bytes);
  return true;
}

bool ReplacementFile::commit(Durability durability) {
  if (!fd_.valid()) {
    // errno from a failed construction is kept; EBADF is used only when nothing was recorded.
    if (errno == 0) errno = EBADF;
    return false;
  }
  const bool synced = durability == Durability::kSynced;
  // The data is flushed and, when synced, on disk before the rename makes the target name point at
  // it.
  const bool written = !failed_ && flush() && (!synced || syncFile(fd_.get()));
  const bool closed = fd_.close();
  // The rename happens only if the flush, sync and close all succeeded. Clearing temp_ afterwards
  // leaves discard() with no name to unlink.
  if (written && closed && sys::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    // The data is safe and renamed; a failed folder sync still reports failure, as the new name may
    // not survive a crash.
    return !synced || syncFolder(folderToSync(target_));
  }
  // Any failure removes the temporary file, so the target stays untouched.
  discard();
  return false;
}

void ReplacementFile::discard() {
  SavedErrno keep;
  if (fd_.valid()) (void)fd_.close();
  if (!temp_.empty()) (void)sys::unlink(temp_.c_str());
  temp_.clear();
  buffer_.clear();
}

bool replace(const std::string& path, std::string_view bytes, mode_t modeIfNew, Durability durability) {
  ReplacementFile file(path, modeIfNew);
  return file.write(bytes) && file.commit(durability);
}

std::optional<TemporaryName> temporaryNameOf(std::string_view name) {
  const size_t mark = name.rfind(".~");
  // mark 0 rejects a name that starts with ".~", as it has no target.
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view rest = name.substr(mark + 2);
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = rest.substr(0, dash);
  pid_t writer = 0;
  // "x.~0-1" fails the writer check, "x.~99999999999999999999-1" overflows in from_chars, and
  // "x.~12-3a" has a non-digit.
  if (!digits(pid) || !digits(rest.substr(dash + 1)) ||
      std::from_chars(pid.data(), pid.data() + pid.size(), writer).ec != std::errc() || writer <= 0) {
    return std::nullopt;
  }
  return TemporaryName{name.substr(0, mark), writer};
}

int removeTemporaryFiles(const std::string& target) {
  const std::string folder = folderToSync(target);
  // With no slash, npos + 1 wraps to 0, so the whole target is its name.
  const std::string_view targetName = std::string_view(target).substr(target.find_last_of('/') + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  // Names are collected first and removed only after closedir, so nothing is unlinked while the
  // folder is being read.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::optional<TemporaryName> temporary = temporaryNameOf(e->d_name);
    if (temporary && temporary->target == targetName) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : names) {
    if (removeFile(folder + "/" + name)) ++removed;
  }
  return removed;
}

}  // namespace platform::file
