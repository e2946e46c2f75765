// The two logs that the service and every tool process append to at the same time: the result log
// (<name>.log) and the trace log (<name>.deb) in the data folder. Each entry is one append made while
// holding a system-wide named lock ("logbuch" or "debbuch"), so that entries of different processes
// and threads never mix. A writer that cannot get the lock within its retries still writes its entry,
// in one O_APPEND write, rather than lose it or block its caller longer.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace common {

inline constexpr std::string_view kResultLogLock = "logbuch";
inline constexpr std::string_view kTraceLogLock = "debbuch";

// Takes the named lock (name trimmed, lower case): one try and at most 10 retries one second (of the
// clock) apart. Answers the handle above 0, or 0 when the name stayed in use or could not be created.
// The sleeps are wait points of the thread layer: a killed thread leaves here with ThreadKilled and
// holds no handle.
int MY_LOCK(std::string_view name, const platform::clock::Clock& clock = platform::clock::processClock());

// Closes a handle above 0 (true); false for anything else.
bool MY_UNLOCK(int handle);

// "dd.mm.yy hh:mm:ss"
std::string logStamp(const platform::clock::DateTime& t);

// An entry is one line, whatever its text holds: a CR LF in a file name or a peer's answer must not
// make up a line of its own. Control characters are written visibly ("\r", "\n", "\t", "\x00");
// bytes from 0x80 on are code page 850 text and stay. Only a report made of lines on purpose (the
// run-time error report) keeps its CR LF between lines, each of them made visible in the same way.
enum class LogLines { kOne, kKept };
std::string visibleLogText(std::string_view text, LogLines lines = LogLines::kOne);

// One entry: the prefix, the text made visible, CR LF.
std::string resultLogEntry(const platform::clock::DateTime& t, std::string_view text, LogLines lines = LogLines::kOne);
std::string traceLogEntry(const platform::clock::DateTime& t, std::string_view jobCode, std::string_view text,
                          LogLines lines = LogLines::kOne);

enum class LogAppend {
  kWritten,
  kNoText,       // nothing to write, no lock taken
  kWithoutLock,  // the lock stayed busy (or could not be had): the entry was written without it
  kNoFile,       // the file could not be opened or written: the entry is lost, the lock released
};

// Which log an entry goes to.
enum class LogKind { kResult, kTrace };

struct LogTarget {
  std::string file;  // full name of the log file ('\' or '/', any letter case)
  LogKind kind = LogKind::kResult;
  std::string jobCode;  // the trace log's job column ("000" for the service)
  LogLines lines = LogLines::kOne;
};

// Appends one entry for text to the target's file under its lock. The time in the prefix is taken
// once the lock is held, so that the lines of a file are in time order. The file is opened, appended
// to and closed for each entry (another process may rename or delete it between two entries; a
// missing file is created).
LogAppend appendLogEntry(const LogTarget& target, std::string_view text,
                         const platform::clock::Clock& clock = platform::clock::processClock());

}  // namespace common
