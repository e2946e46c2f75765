#include "service/scan.h"

#include "base/ascii.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/request_marker.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/journal.h"
#include "service/log.h"
#include "service/return_file.h"
#include "service/runner.h"
#include "service/settings.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// A job file is read once it has stood unchanged for this long: the office application may still
// be writing it.
constexpr auto kSettleTime = 1s;

// The delivery jobs are started only from 00:15:00 to 23:45:00 (both excluded).
constexpr int kSendFrom = 900;
constexpr int kSendUntil = 85500;

bool hasMask(const std::vector<std::string>& names, std::string_view mask) {
  for (const std::string& name : names) {
    if (platform::path::matchesMask(name, mask)) {
      return true;
    }
  }
  return false;
}

std::string minuteOf(const platform::clock::DateTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour, t.minute);
  return text;
}

bool createEmpty(const std::string& path) { return platform::file::openFile(path, O_WRONLY | O_CREAT, 0644).valid(); }

}  // namespace

Scanner::Scanner(ServiceState& state) : state_(state), lastDate_(state.today()), prints_(state) {
  internetScan_ = GETINI(state, "INTERNET", "SCAN", 10);
  // The price job works only from this hour on; starting it earlier would count the day as done.
  priceHour_ = GETINI(state, "PREISE", "TIME", 7);
}

void Scanner::pass() {
  dateChange();
  dateMarker();
  dayChange();
  dueJobs();
  const std::vector<std::string> names = platform::path::listFiles(state_.scanFolder, "*");
  requestFiles(names);
  const bool saved = jobFiles(names);
  readJournal(saved);
  statusLine();
}

void Scanner::dateChange() {
  const common::Date today = state_.today();
  if (today > lastDate_) {
    DEBBUCH(state_, "TIMEOUT SAVE");
    createEmpty(platform::path::resolve(state_.dataFile(".off")));
    markerSinceMs_ = platform::clock::toLocalEpochMs(state_.clock.now());
    lastDate_ = today;
  }
}

void Scanner::dateMarker() {
  const auto marker = platform::path::resolveExisting(state_.dataFile(".off"));
  if (!marker) {
    markerSinceMs_.reset();
    return;
  }
  const platform::clock::DateTime now = state_.clock.now();
  const int64_t nowMs = platform::clock::toLocalEpochMs(now);
  if (!markerSinceMs_) {
    markerSinceMs_ = nowMs;  // left from an earlier run: it lives on from now
  }
  // The marker slows the passes for a while after midnight, then goes, so that it never slows the
  // scanner for good.
  if (nowMs - *markerSinceMs_ >= std::chrono::milliseconds(kMarkerLife).count()) {
    ::unlink(marker->c_str());
    markerSinceMs_.reset();
    return;
  }
  if (now.hour == 0 && now.minute == 0) {
    return;
  }
  DEBBUCH(state_, "TIMEOUT READ");
  state_.clock.sleepFor(4s);
}

void Scanner::dayChange() {
  const common::Date today = state_.today();
  if (state_.errorDate == today) {
    return;
  }
  state_.errorDate = today;
  SETINI(state_, "ERROR", "ZAHL", 0);
  SETINI(state_, "ERROR", "DATE", today);
  if (!state_.copDate.empty()) {
    startJob(state_, "027");
  }
}

void Scanner::dueJobs() {
  const common::Date today = state_.today();
  const int hour = state_.clock.now().hour;
  auto due = [&](const common::Date& date, int above) { return !date.empty() && date < today && hour > above; };

  if (due(state_.backupDate, 4)) {
    startJob(state_, "001");
  }
  if (due(state_.otherDate, 6) && !slotBusy(state_, Slot::kGeneral)) {
    state_.otherDate = today;
    SETINI(state_, "SONSTIGE", "DATE", today);
    startJob(state_, "017");
  }
  if (due(state_.rateDate, 6)) {
    startJob(state_, "004");
  }
  if (due(state_.trackingDate, 6)) {
    startJob(state_, "005");
  }
  if (due(state_.gfkDate, 6)) {
    startJob(state_, "007");
  }
  if (due(state_.readingDate, 6)) {
    startJob(state_, "014");
  }
  if (due(state_.portalDate, 6) && internetScan_ > 0) {
    startJob(state_, "009");
  }
  if (due(state_.priceDate, priceHour_ - 1)) {
    startJob(state_, "015");
  }
  if (due(state_.copDate, 6)) {
    startJob(state_, "028");
  }
}

// A request whose file could not be deleted was answered once and waits for the administrator: it
// starts no job again.
bool Scanner::requestWaiting(const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    if (platform::path::matchesMask(name, "*.JOB") &&
        !common::requestMarked(platform::path::join(platform::path::resolve(state_.scanFolder), name))) {
      return true;
    }
  }
  return false;
}

void Scanner::requestFiles(const std::vector<std::string>& names) {
  if (requestWaiting(names)) {
    startJob(state_, "011");
  }
  if (hasMask(names, "*.FTP")) {
    startJob(state_, "013");
  }
  if (hasMask(names, "*.COP")) {
    startJob(state_, "029");
  }
  if (hasMask(names, "*.EXT") && !slotBusy(state_, Slot::kGeneral) && !READEXT(state_)) {
    startJob(state_, "018");
  }
}

bool Scanner::jobFiles(const std::vector<std::string>& names) {
  bool saved = false;
  std::set<std::string> present;
  for (const std::string& name : names) {
    if (name.find('.') != std::string::npos || !state_.runFlag) {
      continue;
    }
    present.insert(name);
    saved = handle(name) || saved;
  }
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = present.count(it->first) != 0 ? std::next(it) : seen_.erase(it);
  }
  return saved;
}

bool Scanner::complete(const std::string& name, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  const auto now = std::chrono::steady_clock::now();
  Seen& seen = seen_[name];
  if (seen.size != static_cast<int64_t>(st.st_size) || seen.mtimeNs != mtimeNs) {
    seen = Seen{static_cast<int64_t>(st.st_size), mtimeNs, now};
    return false;
  }
  return now - seen.since >= kSettleTime;
}

void Scanner::reportOnce(const std::string& name, const std::string& text, bool result) {
  Seen& seen = seen_[name];
  if (seen.logged) {
    return;
  }
  seen.logged = true;
  if (result) {
    LOGBUCH(state_, text);
  } else {
    DEBBUCH(state_, text);
  }
}

// Deletes a handled job file; one that cannot be deleted gets its .err marker.
void Scanner::finish(const std::string& name, const std::string& path) {
  ::unlink(path.c_str());
  if (platform::path::exists(path)) {
    const std::string marker = path + ".err";
    if (!platform::path::exists(marker)) {
      createEmpty(marker);
    }
    return;
  }
  seen_.erase(name);
}

bool Scanner::handle(const std::string& name) {
  if (!state_.currentPrintFile.empty() && state_.currentPrintFile == name) {
    return false;
  }
  const std::string path = platform::path::join(platform::path::resolve(state_.scanFolder), name);
  if (const auto marker = platform::path::resolveExisting(path + ".err")) {
    ::unlink(path.c_str());
    if (!platform::path::exists(path)) {
      LOGBUCH(state_, "ERROR FILE " + name + " DELETE");
      ::unlink(marker->c_str());
      seen_.erase(name);
    }
    return false;
  }
  if (!complete(name, path) || seen_[name].parked) {
    return false;  // still being written, or left alone until it changes
  }
  std::optional<std::string> content = platform::file::readAll(path);
  if (!content) {
    reportOnce(name, "ERROR FILE " + name + " READ", true);
    return false;
  }
  const bool emptyFile = content->empty();
  const JobRecord record = parseJobFile(*content, path);
  content.reset();
  const std::string& destination = record.destination;

  if (base::startsWithNoCase(destination, "GDI")) {
    prints_.handle(name, record);
    return false;
  }
  if (!destination.empty()) {
    const bool mail = destination.find('@') != std::string::npos;
    if (!seen_[name].announced) {  // once, also when the entry has to be tried again
      seen_[name].announced = true;
      DEBBUCH(state_, (mail ? "Mail " : "Fax ") + name + " neu");
    }
    switch (SAVEJOB(state_, record)) {
      case SaveOutcome::kSaved:
        finish(name, path);
        return true;
      case SaveOutcome::kNoFaxId:
        // Faxes are not set up here: the job is kept aside instead of being dropped.
        keepAside(name, path, "ERROR FAX EXTERN ");
        return false;
      case SaveOutcome::kFailed:
        reportOnce(name, "ERROR BUCH " + name, true);  // the file stays and is tried again
        return false;
    }
    return false;
  }
  // No destination. A fax job file ("F") tells its user so in a return file and goes; any other, and
  // an empty file, cannot be worked and is kept aside with a result-log line rather than lost unseen.
  const bool returnFile = base::startsWithNoCase(name, "F");
  if (returnFile && !SAVERET(path, 1, record.subject)) {
    reportOnce(name, "ERROR FILE " + DATNAME(name) + ".$$$", true);
    return false;
  }
  if (returnFile && !emptyFile) {
    finish(name, path);
  } else {
    keepAside(name, path, emptyFile ? "ERROR LEER " : "ERROR ADRESSE ");
  }
  return false;
}

// Renames a job file that cannot be worked to <name>.bad (<name>.<n>.bad when that name is taken, so
// that no earlier file is replaced) and logs the kept name; a file that cannot be renamed stays, is
// logged once and left alone until it changes.
void Scanner::keepAside(const std::string& name, const std::string& path, const std::string& logText) {
  const std::string folder = platform::path::folderOf(path);
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? name + ".bad" : name + "." + std::to_string(n) + ".bad";
    const std::string target = platform::path::join(folder, kept);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      LOGBUCH(state_, logText + kept);
      seen_.erase(name);
      return;
    }
    if (errno == EINVAL && !platform::path::exists(target) && platform::file::renameFile(path, target)) {
      LOGBUCH(state_, logText + kept);  // a file system without the no-replace rename
      seen_.erase(name);
      return;
    }
    if (errno != EEXIST && errno != EINVAL) {
      break;
    }
  }
  reportOnce(name, logText + name, true);
  seen_[name].parked = true;
}

void Scanner::readJournal(bool saved) {
  const platform::clock::DateTime now = state_.clock.now();
  if (!saved && minuteOf(now) == lastMinute_) {
    return;
  }
  const int seconds = now.secondsOfDay();
  if (seconds > kSendFrom && seconds < kSendUntil && !slotBusy(state_, Slot::kBackup)) {
    READJOB(state_);
  }
}

void Scanner::statusLine() {
  const std::string minute = minuteOf(state_.clock.now());
  if (minute == lastMinute_) {
    return;
  }
  lastMinute_ = minute;
  std::string status = "Scan ";
  if (slotBusy(state_, Slot::kGeneral)) {
    status += "aktiv ";
  }
  if (state_.timer.alive()) {
    status += "Timer ";
    // The timer thread replaces its slot's runner under this lock; while it holds it (an address
    // check may take a while) the slot is not looked at.
    std::unique_lock guard(state_.locks.timerSlot, std::try_to_lock);
    if (guard.owns_lock() && slotBusy(state_, Slot::kTimerJobs)) {
      status += "aktiv ";
    }
  }
  if (state_.printThread.alive()) {
    status += "Druck ";
  }
  if (slotBusy(state_, Slot::kFax)) {
    status += "Fax ";
  }
  if (slotBusy(state_, Slot::kMail)) {
    status += "Mail ";
  }
  if (slotBusy(state_, Slot::kBackup)) {
    status += "Backup ";
  }
  DEBBUCH(state_, status);
}

void scanLoop(ServiceState& state) {
  Scanner scanner(state);
  while (state.runFlag) {
    scanner.pass();
    state.clock.sleepFor(1s);
  }
  DEBBUCH(state, "SCAN ENDE");
}

}  // namespace service
