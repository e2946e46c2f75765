#include "common/log_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/last_error.h"
#include "common/named_mutex.h"
#include "base/ascii.h"
#include "platform/path/path.h"
#include "platform/file/file.h"

namespace common {
namespace {

constexpr int kRetries = 10;

std::string lockName(std::string_view name) { return base::lowerAscii(base::trimBlanks(name)); }

void twoDigits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + (n / 10) % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

// Holds a handle of MY_LOCK until the scope is left.
class HeldLock {
 public:
  explicit HeldLock(int handle) : handle_(handle) {}
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { MY_UNLOCK(handle_); }

 private:
  int handle_;
};

// Appends one entry in one write. A log this process creates keeps group read and write whatever the
// umask (the file module's shared mode): the service and the tool may run as different users of the
// data folder's group, and both append to the same two files.
bool appendToLog(const std::string& path, std::string_view entry) {
  return platform::file::append(path, entry, platform::file::kSharedFileMode);
}

void reportLost(const std::string& file, int err) {
  // The log itself cannot take the line; standard error goes to the host's journal.
  std::fprintf(stderr, "log %s not writable (%s): entry lost\n", file.c_str(), std::strerror(err));
}

}  // namespace

int MY_LOCK(std::string_view name, const platform::clock::Clock& clock) {
  const std::string lock = lockName(name);
  int handle = CREATEMUTEX(std::nullopt, 0, lock);
  if (handle <= 0 || GETLASTERROR() != kErrorAlreadyExists) {
    return handle > 0 ? handle : 0;
  }
  for (int retry = 1; retry <= kRetries; ++retry) {
    CLOSEHANDLE(handle);
    clock.sleepFor(std::chrono::seconds(1));
    handle = CREATEMUTEX(std::nullopt, 0, lock);
    if (handle <= 0) {
      return 0;
    }
    if (GETLASTERROR() != kErrorAlreadyExists) {
      return handle;
    }
  }
  CLOSEHANDLE(handle);
  return 0;
}

bool MY_UNLOCK(int handle) {
  if (handle <= 0) {
    return false;
  }
  CLOSEHANDLE(handle);
  return true;
}

std::string logStamp(const platform::clock::DateTime& t) {
  std::string out;
  out.reserve(17);
  twoDigits(out, t.day);
  out.push_back('.');
  twoDigits(out, t.month);
  out.push_back('.');
  twoDigits(out, t.year % 100);
  out.push_back(' ');
  twoDigits(out, t.hour);
  out.push_back(':');
  twoDigits(out, t.minute);
  out.push_back(':');
  twoDigits(out, t.second);
  return out;
}

std::string visibleLogText(std::string_view text, LogLines lines) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (lines == LogLines::kKept && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.append("\r\n");
      ++i;
    } else if (c == '\r') {
      out.append("\\r");
    } else if (c == '\n') {
      out.append("\\n");
    } else if (c == '\t') {
      out.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string resultLogEntry(const platform::clock::DateTime& t, std::string_view text, LogLines lines) {
  std::string out = logStamp(t);
  out.push_back(' ');
  out.append(visibleLogText(text, lines));
  out.append("\r\n");
  return out;
}

std::string traceLogEntry(const platform::clock::DateTime& t, std::string_view jobCode, std::string_view text,
                          LogLines lines) {
  std::string out = logStamp(t);
  out.push_back(' ');
  out.append(visibleLogText(jobCode));
  out.push_back(' ');
  out.append(visibleLogText(text, lines));
  out.append("\r\n");
  return out;
}

LogAppend appendLogEntry(const LogTarget& target, std::string_view text, const platform::clock::Clock& clock) {
  if (text.empty()) {
    return LogAppend::kNoText;
  }
  const std::string_view lock = target.kind == LogKind::kResult ? kResultLogLock : kTraceLogLock;
  const int handle = MY_LOCK(lock, clock);
  HeldLock held(handle);
  const std::string path = platform::path::resolve(target.file);
  const platform::clock::DateTime now = clock.now();
  const std::string entry = target.kind == LogKind::kResult ? resultLogEntry(now, text, target.lines)
                                                            : traceLogEntry(now, target.jobCode, text, target.lines);
  // One write of the whole entry: with O_APPEND it lands at the end as one piece.
  if (!appendToLog(path, entry)) {
    reportLost(path, errno);
    return LogAppend::kNoFile;
  }
  if (handle == 0) {
    // A holder keeps the lock for one write only; a lock still busy after every retry, or one this
    // user may not take, must not cost the line. The single O_APPEND write keeps it whole.
    std::fprintf(stderr, "log %s: lock \"%.*s\" not had, entry written without it\n", path.c_str(),
                 static_cast<int>(lock.size()), lock.data());
    return LogAppend::kWithoutLock;
  }
  return LogAppend::kWritten;
}

}  // namespace common
