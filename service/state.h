// The service's one state record, created by MAIN before any thread starts and shared by all its
// threads (main, timer, scanner, print thread, runners).
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/date.h"
#include "platform/clock/clock.h"
#include "platform/host/host.h"
#include "platform/print/queue_cache.h"
#include "platform/thread/thread.h"
#include "platform/thread/worker.h"

namespace service {

// Version shown in the start line of the result log.
inline constexpr std::string_view kVersion = "2.09";

// A tool job that a runner has started and not yet seen end.
struct RunningJob {
  std::string startTime;  // "hh:mm:ss"
  std::string name;
};

// A form: the picture (or page layout) of the first page and the one of every later page; empty when
// no form is set.
struct FormPictures {
  std::string firstPage;
  std::string laterPages;
  bool empty() const { return firstPage.empty(); }
  int pictureCount() const { return empty() ? 0 : 2; }
};

// One printer destination "GDI1" to "GDI9" of [DRUCKER].
struct PrinterEntry {
  std::string code;
  std::string printer;
  int paper = 1;
  FormPictures formPictures;
  int column = 0;
  int bin = 0;
  int copyBin = 0;
  int colourMode = 0;
  int originalMediaType = 0;
  int copyMediaType = 0;
};

// The eight in-process locks (re-entrant, interruptible waits).
struct ServiceLocks {
  platform::thread::Mutex journal;
  platform::thread::Mutex runningJobs;
  platform::thread::Mutex iniWrite;
  platform::thread::Mutex print;
  platform::thread::Mutex faxSlot;
  platform::thread::Mutex generalSlot;
  platform::thread::Mutex timerSlot;
  platform::thread::Mutex mailSlot;
};

// What the error handler keeps across threads: the last report, so that an error that comes again at
// every pass is traced once and then counted, and the reason of an end after a run-time error.
struct ErrorMemory {
  platform::thread::Mutex lock;
  std::string lastReport;
  std::string lastLine;  // the last report in one line
  long repeats = 0;      // how often it came again since it was last traced
  int64_t tracedAtMs = 0;
  std::string endReason;  // one line; empty unless a run-time error ended the service
};

// The runner slots: at most one tool process per kind of work.
enum class Slot { kBackup, kFax, kMail, kGeneral, kTimerJobs };
inline constexpr std::size_t kSlotCount = 5;

struct ServiceState {
  ServiceState(std::string programFolder, std::string baseName, std::string programFileName,
               const platform::clock::Clock& clock);
  ServiceState(const ServiceState&) = delete;
  ServiceState& operator=(const ServiceState&) = delete;

  // Where the program runs from; fixed for the life of the process.
  const std::string programFolder;
  const std::string programFileName;  // the program file's name without folder
  const platform::clock::Clock& clock;

  std::string dataFolder;  // the program folder until the settings name another
  std::string dat1;
  std::string dat2;
  const std::string baseName;
  std::string installationId;
  std::string scanFolder;
  std::string journalFolder;
  platform::host::RunFlag runFlag;
  std::vector<RunningJob> runningJobs;  // under locks.runningJobs
  base::Date errorDate;
  base::Date backupDate;
  base::Date rateDate;
  base::Date trackingDate;
  base::Date gfkDate;
  base::Date copDate;
  base::Date portalDate;
  base::Date readingDate;
  base::Date priceDate;
  base::Date otherDate;
  std::vector<FormPictures> forms;
  std::vector<PrinterEntry> printers;
  std::string currentPrintFile;
  int printTimeout = 0;
  // The printers' queues the print threads keep open between their documents (one print thread at a
  // time uses them).
  std::shared_ptr<platform::print::QueueCache> printQueues = std::make_shared<platform::print::QueueCache>();
  ServiceLocks locks;

  ErrorMemory errors;

  // Set by the error handler when an open or append lock failed where the caller allows a default.
  std::atomic<bool> networkError{false};
  // The table search path set at start-up ("<data>;<journal>;<dat1>/DATEN;<dat1>/INDEX;<dat2>/DBF").
  std::string tableSearchPath;

  // How many of the scanner and timer threads are running their bodies now (the error handler's test
  // whether the service can still shut down in order).
  std::atomic<int> liveCoreThreads{0};

  // Thread references; only the main thread and the scanner start and replace them.
  platform::thread::KillableThread scanner;
  platform::thread::KillableThread timer;
  // The print thread is kept from one print to the next (a print's thread start cost more than the
  // wake-up of a waiting thread); a killed print ends it, and the next print starts a new one.
  platform::thread::Worker printThread;
  std::array<platform::thread::KillableThread, kSlotCount> slots;

  platform::thread::KillableThread& slot(Slot s) { return slots[static_cast<std::size_t>(s)]; }

  // "<dataFolder>/<baseName>.ini", ".log", ".deb", ".run"
  std::string dataFile(std::string_view extension) const;
  // "<programFolder>/<baseName>.ini" and so on
  std::string programFile(std::string_view extension) const;
  base::Date today() const;
};

// "hh:mm:ss" of the state's clock.
std::string timeNow(const ServiceState& state);

}  // namespace service
