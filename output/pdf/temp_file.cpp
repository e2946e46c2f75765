/*
 * Writes output to a uniquely named file beside the target and moves it into place only on
 * success. create() opens the temporary file and resets the state, write() gathers bytes in a 64
 * KiB buffer that flush() drains to the handle, and commit() flushes, closes and renames. Any
 * write error sets failed_, which stops further writes and makes commit() delete the file instead.
 * discard() and the destructor close and remove whatever is still uncommitted.
 */
#include "output/pdf/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/path/path.h"

namespace output::pdf {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

TempFile::~TempFile() { discard(); }

bool TempFile::create(std::string_view target) {
  discard();
  target_ = platform::path::resolve(target);
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The process id and a random number keep concurrent writers apart; O_EXCL refuses an existing
    // name, and only that case (EEXIST) is retried, up to 16 times.
    temp_ = target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  failed_ = fd_ < 0;
  size_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  return fd_ >= 0;
}

void TempFile::write(std::string_view data) {
  // Counted before the checks, so size() reports every byte passed in, whether or not it reached
  // the disk.
  size_ += static_cast<long long>(data.size());
  if (fd_ < 0 || failed_) return;
  if (buffer_.size() + data.size() > kBufferSize) {
    flush();
    // Example: with 60000 bytes buffered, 10000 more flush the 60000 and are then buffered; a
    // piece of 65536 bytes or more bypasses the buffer.
    if (data.size() >= kBufferSize) {
      const char* p = data.data();
      std::size_t left = data.size();
      while (left > 0 && !failed_) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failed_ = true;
        else {
          p += n;
          left -= static_cast<std::size_t>(n);
        }
      }
      return;
    }
  }
  buffer_.append(data);
}

void TempFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size() && !failed_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failed_ = true;
    else done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

bool TempFile::commit() {
  if (fd_ < 0) return false;
  if (!failed_) flush();
  bool ok = !failed_;
  // The handle is closed even after a failure, and a close error also counts as failure.
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  ::unlink(temp_.c_str());
  temp_.clear();
  return false;
}

void TempFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  buffer_.clear();
}

}  // namespace output::pdf
