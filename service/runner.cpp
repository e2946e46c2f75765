/*
 * Maps each three-digit job code to a name, a runner slot and a due-date rule, and runs the job
 * tool with that code. startJob takes the slot's lock, gives up when the slot's thread is alive,
 * lets prepareJob move the code's due date, then puts a KillableThread into the slot that calls
 * runJob. TELMIC does the same two steps in the calling thread, without any slot check. runJob
 * keeps state.runningJobs current, under its lock, around the blocking tool run.
 */
#include "service/runner.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "common/program_start.h"
#include "platform/path/path.h"
#include "service/error.h"
#include "service/log.h"
#include "service/settings.h"

namespace service {
namespace {

// How a code moves its due date on before the tool starts.
enum class DueDate { kNone, kToday, kNextMonth, kTodayInMemory };

// section and field only matter when due is not kNone; field points into ServiceState at the date
// the scanner compares, and is null when only the INI file keeps it.
struct JobEntry {
  std::string_view code;
  std::string_view name;
  Slot slot;
  DueDate due = DueDate::kNone;
  std::string_view section = {};
  base::Date ServiceState::*field = nullptr;
};

// Codes missing here are never started: entryOf finds nothing, and prepareJob rejects them.
const std::array<JobEntry, 24> kJobs = {{
    {"001", "Backup", Slot::kBackup, DueDate::kToday, "BACKUP", &ServiceState::backupDate},
    {"002", "Fax", Slot::kFax},
    {"003", "Mail", Slot::kMail},
    {"004", "Usd Kurs", Slot::kGeneral, DueDate::kToday, "SYSTEM", &ServiceState::rateDate},
    {"005", "Ups Info", Slot::kGeneral, DueDate::kToday, "SYSTEM", &ServiceState::trackingDate},
    {"006", "Kelbrin", Slot::kTimerJobs, DueDate::kToday, "KELBRIN", nullptr},
    {"007", "Gfk Info", Slot::kGeneral, DueDate::kNextMonth, "GFK", &ServiceState::gfkDate},
    {"008", "Sql Info", Slot::kTimerJobs},
    {"009", "Sql Abgleich", Slot::kGeneral, DueDate::kToday, "INTERNET", &ServiceState::portalDate},
    {"010", "Ip Test", Slot::kTimerJobs},
    {"011", "Job", Slot::kGeneral},
    {"012", "Ftp Read", Slot::kTimerJobs},
    {"013", "Ftp Save", Slot::kGeneral},
    {"014", "XLS Z\x84hler", Slot::kGeneral, DueDate::kNextMonth, "MELDUNG", &ServiceState::readingDate},
    {"015", "Artikel Abgleich", Slot::kGeneral, DueDate::kTodayInMemory, {}, &ServiceState::priceDate},
    {"016", "Pdf Scan", Slot::kTimerJobs},
    {"017", "Sonstige", Slot::kGeneral},
    {"018", "Fax Extern", Slot::kGeneral},
    {"019", "Quittung Extern", Slot::kGeneral},
    {"020", "VSHOP", Slot::kTimerJobs},
    {"024", "ALKASHOP", Slot::kTimerJobs},
    {"027", "COP Import", Slot::kGeneral},
    {"028", "COP Update", Slot::kGeneral, DueDate::kToday, "COP", &ServiceState::copDate},
    {"029", "COP Bestellung", Slot::kGeneral},
}};

// Linear search over the table; the first entry with an equal code wins.
const JobEntry* entryOf(std::string_view code) {
  for (const JobEntry& entry : kJobs) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

// The key that holds a code's due date within its section.
std::string_view dueKey(std::string_view code) {
  if (code == "004") {
    return "KURS";
  }
  if (code == "005") {
    return "UPSW";
  }
  // Used only for codes with a due rule, so every such code except 004 and 005 keeps its date
  // under DATE.
  return "DATE";
}

// The date moves before the tool runs, so the day counts as done even when the tool fails or is
// refused.
void moveDueDate(ServiceState& state, const JobEntry& entry) {
  const base::Date today = state.today();
  base::Date next;
  switch (entry.due) {
    case DueDate::kNone: return;
    case DueDate::kToday:
    case DueDate::kTodayInMemory: next = today; break;
    // The month is added to the stored date rather than today, so a late run does not shift the
    // next due day; a code without a field starts from today.
    case DueDate::kNextMonth: next = base::addMonths(entry.field != nullptr ? state.*entry.field : today, 1); break;
  }
  if (entry.field != nullptr) {
    state.*entry.field = next;
  }
  // kTodayInMemory entries have no section: their date lives in the state only and is set again on
  // each start.
  if (entry.due != DueDate::kTodayInMemory) {
    SETINI(state, entry.section, dueKey(entry.code), next);
  }
}

// The in-process lock held while a runner is started in the slot (none for the backup slot).
platform::thread::Mutex* slotLock(ServiceState& state, Slot slot) {
  switch (slot) {
    case Slot::kFax: return &state.locks.faxSlot;
    case Slot::kMail: return &state.locks.mailSlot;
    case Slot::kGeneral: return &state.locks.generalSlot;
    case Slot::kTimerJobs: return &state.locks.timerSlot;
    case Slot::kBackup: break;
  }
  return nullptr;
}

// The tool that others than root and this user may change (the data folder moved to a member's
// folder): not run, with a result-log line and a sentence on standard error, both saying why; the job
// fails as when the tool is missing.
void refuseTool(const ServiceState& state, const common::TrustedRun& run) {
  LOGBUCH(state, "ERROR PROGRAMM " + run.program + ": " + run.refusal);
  std::fprintf(stderr, "%s: warning: the job tool %s is not run: %s.\n", state.baseName.c_str(), run.program.c_str(),
               run.refusal.c_str());
  std::fflush(stderr);
}

}  // namespace

std::optional<std::string_view> jobName(std::string_view code) {
  if (const JobEntry* entry = entryOf(code)) {
    return entry->name;
  }
  return std::nullopt;
}

// An unknown code locks the general slot in startJob and then fails in prepareJob.
Slot slotOf(std::string_view code) {
  const JobEntry* entry = entryOf(code);
  return entry != nullptr ? entry->slot : Slot::kGeneral;
}

std::string toolProgram(const ServiceState& state) { return platform::path::join(state.dataFolder, "sys", "telmic"); }

// Indexes state.slots by the enum value, so the slots array must have an element for each Slot.
bool slotBusy(const ServiceState& state, Slot slot) { return state.slots[static_cast<std::size_t>(slot)].alive(); }

std::optional<std::string> prepareJob(ServiceState& state, std::string_view code) {
  if (!state.runFlag) {
    DEBBUCH(state, "ERROR TOOL ENDE");
    return std::nullopt;
  }
  const JobEntry* entry = entryOf(code);
  if (entry == nullptr) {
    DEBBUCH(state, "ERROR " + std::string(code) + " start");
    return std::nullopt;
  }
  moveDueDate(state, *entry);
  return std::string(entry->name);
}

void runJob(ServiceState& state, const std::string& code, const std::string& name) {
  CallFrame frame("TELMIC");
  const std::string startTime = timeNow(state);
  {
    std::lock_guard guard(state.locks.runningJobs);
    state.runningJobs.push_back({startTime, name});
  }
  DEBBUCH(state, name + " start");
  // The install provides the tool: run again, it puts in a new file, which no one else has open.
  const common::TrustedRun run = common::runTrusted({toolProgram(state), code}, 0, state.dataFolder,
                                                    "run the install command again, which puts in a new one");
  // A non-empty refusal means the tool was not started at all.
  if (!run.refusal.empty()) refuseTool(state, run);
  DEBBUCH(state, name + " ende");
  // Entries are matched by start time only; the first one equal to this run's start time is
  // removed.
  std::lock_guard guard(state.locks.runningJobs);
  for (auto it = state.runningJobs.begin(); it != state.runningJobs.end(); ++it) {
    if (it->startTime == startTime) {
      state.runningJobs.erase(it);
      break;
    }
  }
}

bool TELMIC(ServiceState& state, std::string_view code) {
  const auto name = prepareJob(state, code);
  if (!name) {
    return false;
  }
  runJob(state, std::string(code), *name);
  return true;
}

bool startJob(ServiceState& state, std::string_view code) {
  const Slot slot = slotOf(code);
  // The lock is held across the busy check and the thread's replacement, so two callers cannot
  // both start a runner in one slot; the backup slot runs both steps unlocked.
  std::unique_lock<platform::thread::Mutex> guard;
  if (platform::thread::Mutex* lock = slotLock(state, slot)) {
    guard = std::unique_lock(*lock);
  }
  if (slotBusy(state, slot)) {
    return false;
  }
  const auto name = prepareJob(state, code);
  if (!name) {
    return false;
  }
  auto& thread = state.slots[static_cast<std::size_t>(slot)];
  // Only reached when the slot's thread has ended. The code is copied into the closure because the
  // caller's string_view need not outlive the runner.
  thread =
      platform::thread::KillableThread("runner " + std::string(code), [&state, code = std::string(code), name = *name] {
        runGuarded(state, ThreadRole::kRunner, [&] { runJob(state, code, name); });
      });
  return true;
}

}  // namespace service
