// Reading and the locked, atomic writing of INI files.
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini/ini.h"
#include "platform/lock/lock_file.h"
#include "platform/path/path.h"
#include "platform/path/unique_fd.h"
#include "platform/thread/thread.h"

namespace platform::ini {
namespace {

// Larger files are no INI files of ours; they are read up to here and never rewritten.
constexpr size_t kMaxFileSize = 16u << 20;

enum class ReadResult { kOk, kMissing, kFailed, kTooLarge };

ReadResult readWhole(const std::string& file, std::string& out) {
  out.clear();
  path::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ReadResult::kFailed;
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return ReadResult::kFailed;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    size_t room = kMaxFileSize - out.size();
    out.append(buf, std::min(static_cast<size_t>(n), room));
    if (static_cast<size_t>(n) > room) return ReadResult::kTooLarge;
  }
  return ReadResult::kOk;
}

IniText load(std::string_view file) {
  auto resolved = path::resolveExisting(file);
  std::string content;
  if (resolved) readWhole(*resolved, content);
  return IniText(content);
}

// Exclusive flock on "<ini>.lck" for the time of one read-modify-write. The wait is a wait point of
// the thread layer, so a killed thread leaves it (and the lock file descriptor is closed).
class WriteLock {
 public:
  explicit WriteLock(const std::string& iniPath)
      : fd_(lock::openLockFile(iniPath + ".lck")) {
    if (fd_.get() < 0) return;
    for (;;) {
      if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      thread::sleepFor(std::chrono::milliseconds(5));
    }
  }
  bool locked() const { return locked_; }

 private:
  path::UniqueFd fd_;
  bool locked_ = false;
};

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes content to a temporary file beside target and renames it over target, keeping the old
// file's mode and (when allowed) its owner.
bool replaceFile(const std::string& target, const std::string& content, const struct stat* old) {
  std::string tmpl = target + ".XXXXXX";
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) return false;
  bool ok = false;
  {
    path::UniqueFd fd(raw);
    mode_t mode = old != nullptr ? (old->st_mode & 07777) : 0644;
    if (old != nullptr && ::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
      // Not allowed to give the file away: it stays ours, which is still readable by both programs.
    }
    ok = writeAll(fd.get(), content) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  }
  if (ok && ::rename(tmpl.c_str(), target.c_str()) == 0) return true;
  int saved = errno;
  ::unlink(tmpl.c_str());
  errno = saved;
  return false;
}

template <class Change>
bool modify(std::string_view file, Change change) {
  std::string target = path::resolve(file);
  if (target.empty()) {
    errno = ENOENT;
    return false;
  }
  // A linked INI file is rewritten where it lies; the link stays.
  char real[PATH_MAX];
  struct stat link;
  if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(target.c_str(), real) != nullptr) {
    target = real;
  }
  WriteLock lock(target);
  if (!lock.locked()) return false;
  std::string content;
  ReadResult rr = readWhole(target, content);
  if (rr == ReadResult::kFailed) return false;
  if (rr == ReadResult::kTooLarge) {
    errno = EFBIG;
    return false;
  }
  IniText ini(content);
  change(ini);
  std::string updated = ini.text();
  if (rr == ReadResult::kMissing && updated.empty()) return true;  // nothing to delete
  if (rr == ReadResult::kOk && updated == content) return true;
  struct stat st;
  bool existed = ::stat(target.c_str(), &st) == 0;
  return replaceFile(target, updated, existed ? &st : nullptr);
}

}  // namespace

std::optional<std::string> readValue(std::string_view file, std::string_view section, std::string_view key) {
  return load(file).value(section, key);
}

std::vector<std::string> readKeys(std::string_view file, std::string_view section) {
  return load(file).keys(section);
}

std::vector<std::string> readSections(std::string_view file) { return load(file).sections(); }

bool writeValue(std::string_view file, std::string_view section, std::string_view key,
                std::optional<std::string_view> value) {
  return modify(file, [&](IniText& ini) { ini.set(section, key, value); });
}

bool deleteSection(std::string_view file, std::string_view section) {
  return modify(file, [&](IniText& ini) { ini.removeSection(section); });
}

}  // namespace platform::ini
