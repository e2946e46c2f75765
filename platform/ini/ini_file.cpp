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
#include "platform/file/file.h"
#include "platform/thread/thread.h"

namespace platform::ini {
namespace {

// Larger files are no INI files of ours; they are read up to here and never rewritten.
constexpr size_t kMaxFileSize = 16u << 20;

enum class ReadResult { kOk, kMissing, kFailed, kTooLarge };

ReadResult readWhole(const std::string& file, std::string& out) {
  auto content = file::readAll(file, kMaxFileSize);
  if (content) {
    out = std::move(*content);
    return ReadResult::kOk;
  }
  out.clear();
  if (errno == ENOENT) return ReadResult::kMissing;
  return errno == EFBIG ? ReadResult::kTooLarge : ReadResult::kFailed;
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
  explicit WriteLock(const std::string& iniPath) : fd_(lock::openLockFile(iniPath + ".lck")) {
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
  file::Fd fd_;
  bool locked_ = false;
};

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
  return file::replace(target, updated, file::kSharedFileMode);
}

}  // namespace

IniText readFile(std::string_view file) { return load(file); }

IniText readOpenFile(int fd) {
  const auto content = file::readAll(fd, kMaxFileSize);
  return IniText(content ? *content : std::string());
}

std::optional<std::string> readValue(std::string_view file, std::string_view section, std::string_view key) {
  return load(file).value(section, key);
}

std::vector<std::string> readKeys(std::string_view file, std::string_view section) { return load(file).keys(section); }

std::vector<std::string> readSections(std::string_view file) { return load(file).sections(); }

bool writeValue(std::string_view file, std::string_view section, std::string_view key,
                std::optional<std::string_view> value) {
  return modify(file, [&](IniText& ini) { ini.set(section, key, value); });
}

bool deleteSection(std::string_view file, std::string_view section) {
  return modify(file, [&](IniText& ini) { ini.removeSection(section); });
}

}  // namespace platform::ini
