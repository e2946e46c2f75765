/*
 * Implements the tool's POSIX file helpers. readWholeFile reads a regular file to its end, and
 * appendToFile opens with O_APPEND and O_CREAT. ReplacementFile makes a hidden temporary file
 * beside its target, gives it the target's permissions (or the umask default), and lets commit()
 * fsync it and rename it over the target. The calls must come in order: construct, write as often
 * as needed, then commit once. After commit fd_ is -1, so any later write or commit returns false.
 * Both writers share writeAll.
 */
#include "tool/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tool {

namespace {

// write may take fewer bytes than asked, so the rest is written again; EINTR is retried, any other
// error returns false with the bytes written so far left in place.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  content.clear();
  // The size is only a hint; the loop reads until read returns 0, so content is whatever was there
  // at that point.
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool appendToFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes);
  // A failing close counts as a failed append, because a delayed write error can first show up
  // there.
  if (::close(fd) != 0) ok = false;
  return ok;
}

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
  size_t slash = target_.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::vector<char> pattern;
  // Target "/d/Liste.txt" gives "/d/.Liste.txt.XXXXXX", so the rename stays in one folder; a
  // target without a slash gets ".Liste.txt.XXXXXX" in the current folder.
  std::string p = folder + "." + name + ".XXXXXX";
  pattern.assign(p.begin(), p.end());
  pattern.push_back('\0');
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  // On failure temp_ stays empty: ok() is false and the destructor has nothing to remove.
  if (fd_ < 0) return;
  temp_ = pattern.data();
  struct stat st;
  // The umask can only be read by setting it, so it is set to 0 and restored; with umask 022 the
  // mode becomes 0644.
  mode_t mode = 0666 & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }();
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  ::fchmod(fd_, mode);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacementFile::write(std::string_view bytes) { return fd_ >= 0 && writeAll(fd_, bytes); }

bool ReplacementFile::commit() {
  if (fd_ < 0) return false;
  // fd_ becomes -1 whatever the outcome, so the destructor never closes it twice; after a failure
  // temp_ is kept and the destructor unlinks it.
  bool ok = ::fsync(fd_) == 0;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    // Cleared so the destructor does not unlink the path that now holds the target's contents.
    temp_.clear();
    return true;
  }
  return false;
}

}  // namespace tool
