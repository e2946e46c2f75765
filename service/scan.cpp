#include "service/scan.h"

#include "base/ascii.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/request_marker.h"
#include "platform/file/file.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/journal.h"
#include "service/kept_file.h"
#include "service/log.h"
#include "service/return_file.h"
#include "service/runner.h"
#include "service/settings.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// Folder events come in bursts while files are written: passes woken by them are at least this far
// apart, so that one pass takes many files and a slow writer's every write is no pass of its own.
constexpr auto kEventGap = 100ms;
// A wait for the next minute ends this much after it began, so that the pass sees the new minute.
constexpr auto kPastTheMinute = 20ms;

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

// Whether a name shows a file now, exactly as written: the scanner's names come from the folder's
// listing, and another letter case of a name is another file.
bool onDisk(const std::string& path) { return platform::dropfolder::identityAt(path).has_value(); }

bool createEmpty(const std::string& path) { return platform::file::openFile(path, O_WRONLY | O_CREAT, 0644).valid(); }

// Why this user cannot take (rename and delete) the file at path, 0 when it can: its folder must be
// writable for us and, with the sticky bit, the file or the folder ours. A file we cannot take would
// be printed or entered again at every pass and every start.
int untakeable(const std::string& path) {
  const std::string folder = platform::path::folderOf(path);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return errno;
  }
  struct stat dir {};
  struct stat file {};
  const uid_t me = ::geteuid();
  if (me != 0 && ::stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && dir.st_uid != me &&
      ::lstat(path.c_str(), &file) == 0 && file.st_uid != me) {
    return EPERM;
  }
  return 0;
}

}  // namespace

Scanner::Scanner(ServiceState& state)
    : state_(state), lastDate_(state.today()), watch_(platform::path::resolve(state.scanFolder)), prints_(state) {
  internetScan_ = GETINI(state, "INTERNET", "SCAN", 10);
  // The price job works only from this hour on; starting it earlier would count the day as done.
  priceHour_ = GETINI(state, "PREISE", "TIME", 7);
}

void Scanner::pass() {
  passStart_ = state_.clock.steadyNow();
  pending_ = false;
  dateChange();
  dateMarker();
  dayChange();
  dueJobs();
  const std::string folder = platform::path::resolve(state_.scanFolder);
  const std::vector<std::string> names = platform::path::listFiles(folder, "*");
  // Every name of this pass is looked up in this one reading: a burst of job files would otherwise
  // read the folder once for each of them.
  listing_ = platform::path::FolderListing(folder, names);
  journalListing_.reset();
  requestFiles(names);
  const bool saved = jobFiles(names);
  readJournal(saved);
  statusLine();
  pending_ = pending_ || state_.printThread.alive();
}

void Scanner::waitForWork() {
  std::chrono::milliseconds limit = 1s;
  if (!pending_ && watch_.seesAllChanges()) {
    const platform::clock::DateTime now = state_.clock.now();
    limit = std::chrono::milliseconds(60000 - (now.second * 1000 + now.millisecond)) + kPastTheMinute;
  }
  const int fds[] = {state_.runFlag.wakeFd(), watch_.fd()};
  if (state_.clock.waitFor(limit, fds) && state_.runFlag) {
    const auto since = state_.clock.steadyNow() - passStart_;
    if (since < kEventGap) {
      state_.clock.sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(kEventGap - since));
    }
  }
}

void Scanner::dateChange() {
  const base::Date today = state_.today();
  if (today > lastDate_) {
    DEBBUCH(state_, "TIMEOUT SAVE");
    createEmpty(platform::path::resolve(state_.dataFile(".off")));
    markerSinceMs_ = platform::clock::toLocalEpochMs(state_.clock.now());
    // A new year's journal is there from its first day, so that outside fax orders are taken at once.
    if (today.year() > lastDate_.year() && !platform::path::exists(journalPath(state_, today.year()))) {
      TESTDAT(state_);
    }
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
    platform::file::removeFile(*marker);
    markerSinceMs_.reset();
    return;
  }
  pending_ = true;  // looked at again every second while it lives
  if (now.hour == 0 && now.minute == 0) {
    return;
  }
  DEBBUCH(state_, "TIMEOUT READ");
  state_.clock.sleepFor(4s);
}

void Scanner::dayChange() {
  const base::Date today = state_.today();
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
  const base::Date today = state_.today();
  const int hour = state_.clock.now().hour;
  auto due = [&](const base::Date& date, int above) {
    const bool isDue = !date.empty() && date < today && hour > above;
    pending_ = pending_ || isDue;  // started, or tried again while its slot is busy
    return isDue;
  };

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
        !common::requestMarked(platform::path::join(listing_.folder(), name))) {
      return true;
    }
  }
  return false;
}

void Scanner::requestFiles(const std::vector<std::string>& names) {
  const bool jobRequest = requestWaiting(names);
  // Each is tried again while its slot is busy; the job it starts takes it away.
  pending_ = pending_ || jobRequest || hasMask(names, "*.FTP") || hasMask(names, "*.COP") || hasMask(names, "*.EXT");
  if (jobRequest) {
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
  watch_.update();
  bool saved = false;
  std::set<std::string> present;
  std::set<std::string> claimed;
  // Claims left by an earlier pass first, so that a new file of the same name waits for them.
  for (const std::string& name : names) {
    const std::optional<ClaimName> claim = parseClaimName(name);
    if (!claim || !state_.runFlag) {
      continue;
    }
    present.insert(name);
    claimed.insert(claim->name);
    saved = resume(name, *claim) || saved;
  }
  for (const std::string& name : names) {
    if (name.find('.') != std::string::npos || !state_.runFlag) {
      continue;
    }
    present.insert(name);
    if (claimed.count(name) == 0) {
      saved = handle(name) || saved;
    }
  }
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = present.count(it->first) != 0 ? std::next(it) : seen_.erase(it);
  }
  // A file still here and not left alone waits for its writer, its settle time or its turn.
  for (const auto& [name, seen] : seen_) {
    pending_ = pending_ || !seen.parked;
  }
  return saved;
}

// A job file is taken once its writer has closed it: the lease says so, or else the watch's
// close-after-write event; where neither can tell (a file renamed in without a lease, a network file
// system), once it has stood unchanged for the settle time.
bool Scanner::writerDone(const std::string& name, const DroppedFile& file) {
  using platform::dropfolder::Writer;
  const auto now = state_.clock.steadyNow();
  Seen& seen = seen_[name];
  if (seen.identity != file.identity() || seen.since == std::chrono::steady_clock::time_point()) {
    seen = Seen{file.identity(), now};  // new, or changed since the last pass
  }
  if (seen.parked) {
    return false;  // left alone until it changes
  }
  switch (file.writer()) {
    case Writer::kClosed: return true;
    case Writer::kOpen: return false;
    case Writer::kUnknown: break;
  }
  switch (watch_.writerOf(name)) {
    case Writer::kClosed: return true;
    case Writer::kOpen: return false;
    case Writer::kUnknown: break;
  }
  return now - seen.since >= kSettleTime;
}

std::optional<Scanner::JobRead> Scanner::readWhenDone(const std::string& name, const std::string& path,
                                                      const std::string& jobPath, DroppedFile& file) {
  file = DroppedFile::open(path);
  if (!file.valid()) {
    // Gone, or a file server's lease still on it: a later pass.
    if (file.error() != ENOENT && file.error() != EWOULDBLOCK) {
      reportOnce(name, "ERROR FILE " + name + " READ", true);
    }
    pending_ = pending_ || file.error() == EWOULDBLOCK;
    return std::nullopt;
  }
  if (!writerDone(name, file)) {
    return std::nullopt;
  }
  const std::optional<std::string> content = file.readAll();
  if (!content) {
    reportOnce(name, "ERROR FILE " + name + " READ", true);
    return std::nullopt;
  }
  if (!file.unchanged()) {
    return std::nullopt;  // written while it was read
  }
  return JobRead{parseJobFile(*content, jobPath), content->empty()};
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

// A job file this user may not rename or delete is not taken at all (it would be printed or entered
// again at every pass and every start): the administrator is told once, in both logs and on standard
// error. Each pass looks again, so that it is taken as soon as the folder's rights allow.
void Scanner::leftUntaken(const std::string& name, const std::string& path, int error) {
  Seen& seen = seen_[name];
  if (seen.logged) {
    return;
  }
  seen.logged = true;
  const std::string folder = platform::path::folderOf(path);
  const std::string text = "ERROR FILE " + name + " RECHTE " + folder;
  LOGBUCH(state_, text);
  DEBBUCH(state_, text);
  std::fprintf(stderr, "%s: job file %s not taken: it cannot be renamed or deleted in %s (%s)\n",
               state_.baseName.c_str(), name.c_str(), folder.c_str(), std::strerror(error));
  std::fflush(stderr);
}

void Scanner::unclaim(const std::string& path, const std::string& claimed) {
  if (!claimed.empty() && !platform::file::claimFile(claimed, path)) {
    // Its name is taken again (or the folder refuses): it stays claimed and is resumed later.
  }
}

void Scanner::removeClaimed(const std::string& claimed) {
  const std::string name = platform::path::fileNameOf(claimed);
  if (platform::file::removeFile(claimed)) {
    seen_.erase(name);
  } else {
    // Its entry is written: the next pass finds it and tries again.
    reportOnce(name, "ERROR FILE " + name + " DELETE", true);
  }
}

bool Scanner::handle(const std::string& name) {
  if (!state_.currentPrintFile.empty() && state_.currentPrintFile == name) {
    return false;
  }
  // The name as the folder listed it: no further look-up.
  const std::string path = platform::path::join(listing_.folder(), name);
  if (const auto marker = listing_.find(name + ".err")) {
    platform::file::removeFile(path);
    if (!onDisk(path)) {
      LOGBUCH(state_, "ERROR FILE " + name + " DELETE");
      platform::file::removeFile(platform::path::join(listing_.folder(), *marker));
      seen_.erase(name);
    }
    return false;
  }
  if (const int error = untakeable(path); error != 0) {
    leftUntaken(name, path, error);
    return false;
  }
  DroppedFile file;
  const std::optional<JobRead> read = readWhenDone(name, path, path, file);
  if (!read) {
    return false;
  }
  const JobRecord& record = read->record;
  if (base::startsWithNoCase(record.destination, "GDI")) {
    file.close();  // printed under its own name; the office application may have it back meanwhile
    prints_.handle(name, record);
    return false;
  }
  if (!record.destination.empty()) {
    return enter(name, path, file, record, "");
  }
  withoutDestination(name, path, file, record, read->empty, "");
  return false;
}

bool Scanner::resume(const std::string& workName, const ClaimName& claim) {
  const std::string& folder = listing_.folder();
  const std::string workPath = platform::path::join(folder, workName);
  const std::string path = platform::path::join(folder, claim.name);
  DroppedFile file;
  const std::optional<JobRead> read = readWhenDone(workName, workPath, path, file);
  if (!read) {
    return false;
  }
  const JobRecord& record = read->record;
  if (base::startsWithNoCase(record.destination, "GDI")) {
    file.close();
    unclaim(path, workPath);  // print jobs are never claimed: back where the print thread looks
    return false;
  }
  if (record.destination.empty()) {
    withoutDestination(claim.name, path, file, record, read->empty, workPath);
    return false;
  }
  if (claim.year != 0) {
    if (const std::optional<ClaimedEntry> entry = claimedEntry(state_, claim.year, claim.records, claim.name)) {
      // Entered before the last run ended: only what was to follow the entry is left to do. A mail the
      // tool has sent meanwhile had its body and needs it no more.
      const std::string body = mailBodyPath(journalFolder(), entry->idnr);
      if (base::startsWithNoCase(claim.name, "M") && entry->type != kSent && !onDisk(body)) {
        storeMailBody(body, record.text);
      }
      DEBBUCH(state_, "JOB " + claim.name + " im Journal " + std::to_string(entry->idnr));
      removeClaimed(workPath);
      return true;
    }
  }
  return enter(claim.name, path, file, record, workPath);
}

// A fax or mail job file goes into the journal under a claim: renamed to its working name before its
// entry is appended, deleted once the entry is written. A kill at any step leaves either the file
// under its own name (nothing entered) or under its working name (resumed by the next pass).
bool Scanner::enter(const std::string& name, const std::string& path, DroppedFile& file, const JobRecord& record,
                    std::string claimed) {
  const bool mail = record.destination.find('@') != std::string::npos;
  Seen& seen = seen_[claimed.empty() ? name : platform::path::fileNameOf(claimed)];
  if (!seen.announced) {  // once, also when the entry has to be tried again
    seen.announced = true;
    DEBBUCH(state_, (mail ? "Mail " : "Fax ") + name + " neu");
  }
  const std::string folder = platform::path::folderOf(path);
  int claimError = 0;
  JobFileTaking taking;
  taking.claim = [&](int year, uint32_t records) {
    const std::string target = platform::path::join(folder, claimName({name, year, records}));
    if (claimed == target) {
      return ClaimResult::kClaimed;
    }
    if (!platform::file::claimFile(claimed.empty() ? path : claimed, target)) {
      if (errno == EACCES || errno == EPERM || errno == EROFS) {
        claimError = errno;  // it could not be deleted either: not entered at all
      }
      return ClaimResult::kLeft;
    }
    claimed = target;
    return file.unchangedAt(claimed) ? ClaimResult::kClaimed : ClaimResult::kLeft;
  };
  taking.unchanged = [&] { return file.unchangedAt(claimed); };
  if (base::startsWithNoCase(name, "M")) {
    taking.journalFolder = &journalFolder();  // for the stored mail body's name
  }

  const bool resumed = !claimed.empty();
  switch (SAVEJOB(state_, record, &taking)) {
    case SaveOutcome::kSaved:
      removeClaimed(claimed);  // while the lease still keeps a writer out
      return true;
    case SaveOutcome::kNoFaxId:
      // Faxes are not set up here: the job is kept aside instead of being dropped.
      file.close();
      keepAside(name, claimed.empty() ? path : claimed, "ERROR FAX EXTERN ");
      return false;
    case SaveOutcome::kFailed:
      reportOnce(name, "ERROR BUCH " + name, true);  // the file stays and is tried again
      break;
    case SaveOutcome::kLeft:
      if (claimError != 0) {
        leftUntaken(name, path, claimError);
      }
      break;
  }
  file.close();
  if (!resumed) {
    unclaim(path, claimed);
  }
  return false;
}

// No destination. A fax job file ("F") tells its user so in a return file and goes; any other, and an
// empty file, cannot be worked and is kept aside with a result-log line rather than lost unseen. It is
// claimed first, so that only the file that was read goes.
void Scanner::withoutDestination(const std::string& name, const std::string& path, DroppedFile& file,
                                 const JobRecord& record, bool emptyFile, std::string claimed) {
  if (claimed.empty()) {
    const std::string target = platform::path::join(platform::path::folderOf(path), claimName({name, 0, 0}));
    if (!platform::file::claimFile(path, target)) {
      if (errno == EACCES || errno == EPERM || errno == EROFS) {
        leftUntaken(name, path, errno);
      }
      return;  // gone, or an earlier claim of its name is still there: a later pass
    }
    claimed = target;
  }
  const std::string current = claimed;
  if (!file.unchangedAt(current)) {
    file.close();
    unclaim(path, claimed);
    return;
  }
  const bool returnFile = base::startsWithNoCase(name, "F");
  if (returnFile && !SAVERET(listing_, name, 1, record.subject)) {
    reportOnce(name, "ERROR FILE " + DATNAME(name) + ".$$$", true);
    file.close();
    unclaim(path, claimed);
    return;
  }
  file.close();
  if (!returnFile || emptyFile) {
    keepAside(name, current, emptyFile ? "ERROR LEER " : "ERROR ADRESSE ");
  } else {
    removeClaimed(claimed);
  }
}

// Renames a job file that cannot be worked (from where it is now, its own or its working name) to
// <name>.bad (<name>.<n>.bad when that name is taken, so that no earlier file is replaced) and logs the
// kept name; a file that cannot be renamed stays, is logged once and left alone until it changes.
void Scanner::keepAside(const std::string& name, const std::string& from, const std::string& logText) {
  if (keepJobFile(state_, from, logText, name)) {
    seen_.erase(platform::path::fileNameOf(from));
    return;
  }
  reportOnce(platform::path::fileNameOf(from), logText + name, true);
  seen_[platform::path::fileNameOf(from)].parked = true;
}

const platform::path::FolderListing& Scanner::journalFolder() {
  if (!journalListing_) {
    journalListing_.emplace(state_.journalFolder);
  }
  return *journalListing_;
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
    scanner.waitForWork();
  }
  DEBBUCH(state, "SCAN ENDE");
}

}  // namespace service
