#include "service/print_thread.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "base/xbase_number.h"
#include "platform/path/path.h"
#include "service/document_id.h"
#include "service/error.h"
#include "service/kept_file.h"
#include "service/log.h"
#include "service/print_job.h"
#include "service/settings.h"

namespace service {
namespace {

using namespace std::chrono_literals;

std::vector<int> typeList(std::string_view text) {
  std::vector<int> types;
  if (text.empty()) {
    return types;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    types.push_back(
        base::valInt(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) {
      return types;
    }
    start = comma + 1;
  }
}

// Lets a held print begin however the watchdog is left, also when the scanner is killed in it.
class PrintRelease {
 public:
  explicit PrintRelease(platform::thread::Worker& print) : print_(print) {}
  ~PrintRelease() { print_.release(); }
  PrintRelease(const PrintRelease&) = delete;
  PrintRelease& operator=(const PrintRelease&) = delete;

 private:
  platform::thread::Worker& print_;
};

// Hands the body to the print thread, runs the watchdog when a time-out is set, and waits for the
// body's end. The body's outcome; a failed print for a body that was killed or ended by an error.
// A watched print begins once the watchdog has traced its start: the kept thread wakes at once, and
// the trace keeps the watchdog's line before the print's.
PrintOutcome printInThread(ServiceState& state, const std::function<PrintOutcome()>& body) {
  auto outcome = std::make_shared<PrintOutcome>(PrintOutcome::kFailed);
  const bool watched = state.printTimeout > 0;
  state.printThread.start(
      "print", [&state, body, outcome] { runGuarded(state, ThreadRole::kPrint, [&] { *outcome = body(); }); },
      watched ? platform::thread::Worker::Begin::kOnRelease : platform::thread::Worker::Begin::kAtOnce);
  {
    const PrintRelease release(state.printThread);
    if (watched) {
      THREADTIMOUT(state, 1, state.printTimeout);
    }
  }
  state.printThread.join();
  return *outcome;
}

}  // namespace

bool THREADTIMOUT(ServiceState& state, int job, int seconds) {
  const std::string prefix =
      "TIMEOUT " + std::to_string(std::labs(static_cast<long>(::gettid()))) + " JOB " + std::to_string(job) + " ";
  DEBBUCH(state, prefix + "START");
  if (job == 1) {
    state.printThread.release();
  }
  for (int second = 0; second < seconds; ++second) {
    if (job != 1 || !state.printThread.alive() || state.printThread.joinFor(1s)) {
      break;
    }
  }
  DEBBUCH(state, prefix + "ENDE");
  if (job == 1 && state.printThread.alive()) {
    DEBBUCH(state, prefix + "KILL");
    state.printThread.kill();
    return true;
  }
  return false;
}

PrintJobs::PrintJobs(ServiceState& state) : state_(state) {
  if (archivePort_ = GETINI(state, "DUSKAR", "PORT"); !archivePort_.empty()) {
    archiveTypes_ = typeList(GETINI(state, "DUSKAR", "TYPE"));
  } else if (archivePort_ = GETINI(state, "FENNWOLD", "PORT"); !archivePort_.empty()) {
    archiveTypes_ = typeList(GETINI(state, "FENNWOLD", "TYPE"));
  } else {
    archivePort_ = GETINI(state, "ARCHIV", "PORT");
    archiveTypes_ = typeList(GETINI(state, "ARCHIV", "TYPE"));
  }
}

bool PrintJobs::handle(const std::string& name, JobRecord record) {
  if (state_.printThread.alive()) {
    return false;
  }
  // An id that is not ten digits is no document: it gets no archive copy.
  const std::optional<DocumentId> id = parseDocumentId(record.documentId);
  const int type = id ? id->type : 0;
  bool archive = false;
  if (!archivePort_.empty() && type != 0) {
    for (int t : archiveTypes_) {
      archive = archive || t == type;
    }
  }
  DEBBUCH(state_, "Druck " + name + " neu");
  state_.currentPrintFile = name;
  {
    std::lock_guard guard(state_.locks.print);
    DEBBUCH(state_, "DRUCK LOOK");
    const bool toArchive = base::startsWithNoCase(record.destination, "GDIA");
    PrintOutcome outcome = PrintOutcome::kPrinted;
    if (toArchive && !archive) {
      DEBBUCH(state_, "Druck " + name + " Error DMS");
      outcome = PrintOutcome::kFailed;
    } else {
      if (!toArchive) {
        const bool test = name.starts_with("00000000");
        outcome =
            printInThread(state_, [&]() { return test ? DRUCKTEST(state_, record) : DRUCK(state_, record, !archive); });
      }
      if (archive && outcome == PrintOutcome::kPrinted) {
        DEBBUCH(state_, "Druck " + name + " DMS");
        record.destination = "GDIA";
        record.copies = 1;
        outcome = printInThread(state_, [&]() { return DRUCK(state_, record, true); });
      }
    }
    if (outcome == PrintOutcome::kFailed && platform::path::exists(record.file)) {
      keepJobFile(state_, platform::path::resolve(record.file), "ERROR DRUCK ");
    }
    state_.currentPrintFile.clear();
  }
  DEBBUCH(state_, "DRUCK UNLOOK");
  return true;
}

}  // namespace service
