#include "service/error.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unistd.h>

#include "platform/path/path.h"
#include "service/kept_file.h"
#include "service/log.h"

namespace service {
namespace {

struct Handler {
  ServiceState* state = nullptr;
  ThreadRole role = ThreadRole::kMain;
};

struct Frame {
  TraceEntry entry;
  int uncaught = 0;  // exceptions in flight when the frame began
};

// Per thread: the installed handler, the active callers, and the callers that an exception in flight
// has left (innermost first), so that an error caught at the top still shows where it arose.
thread_local Handler tHandler;
thread_local std::vector<Frame> tFrames;
thread_local std::vector<TraceEntry> tUnwound;

// The job file of a print that ended by an error is kept, not deleted: it was not printed.
void keepPrintFile(ServiceState& state) {
  DEBBUCH(state, "DRUCK ERROR FILE " + state.currentPrintFile);
  if (!state.currentPrintFile.empty()) {
    const std::string file = platform::path::resolve(platform::path::join(state.scanFolder, state.currentPrintFile));
    if (platform::path::exists(file)) {
      keepJobFile(state, file, "ERROR DRUCK ");
    }
  }
}

}  // namespace

CallFrame::CallFrame(std::string_view name, std::source_location where) {
  const int uncaught = std::uncaught_exceptions();
  if (uncaught == 0) {
    tUnwound.clear();  // any earlier exception has been handled
  }
  tFrames.push_back({{std::string(name), where.line()}, uncaught});
}

CallFrame::~CallFrame() {
  if (std::uncaught_exceptions() > tFrames.back().uncaught) {
    tUnwound.push_back(std::move(tFrames.back().entry));
  }
  tFrames.pop_back();
}

std::vector<TraceEntry> callTrace() {
  std::vector<TraceEntry> out;
  out.reserve(tFrames.size());
  for (auto it = tFrames.rbegin(); it != tFrames.rend(); ++it) {
    out.push_back(it->entry);
  }
  return out;
}

void ERRORSYS(ServiceState& state, ThreadRole role) { tHandler = {&state, role}; }

namespace {

// An error that comes again at every pass (an unwritable journal) is counted, and its count traced
// this often while it lasts.
constexpr int64_t kRepeatTraceMs = 60 * 60 * 1000;

std::string repeatLine(const ErrorMemory& memory) {
  return "Runtime error repeated " + std::to_string(memory.repeats) + (memory.repeats == 1 ? " time: " : " times: ") +
         memory.lastLine;
}

// The report once; the same report again only counts until an hour has passed or another comes.
void traceReport(ServiceState& state, const std::string& report, const std::string& line) {
  std::string countLine;
  bool writeReport = true;
  {
    std::lock_guard guard(state.errors.lock);
    ErrorMemory& memory = state.errors;
    const int64_t now = platform::clock::toLocalEpochMs(state.clock.now());
    if (report == memory.lastReport) {
      ++memory.repeats;
      if (now - memory.tracedAtMs < kRepeatTraceMs) {
        return;
      }
      countLine = repeatLine(memory);
      writeReport = false;
    } else {
      if (memory.repeats > 0) {
        countLine = repeatLine(memory);
      }
      memory.lastReport = report;
      memory.lastLine = line;
    }
    memory.repeats = 0;
    memory.tracedAtMs = now;
  }
  if (!countLine.empty()) {
    DEBBUCH(state, countLine);
  }
  if (writeReport) {
    DEBBUCH(state, report, common::LogLines::kKept);
  }
}

// The service ends: the reason goes to standard error too (the system journal under systemd), so that
// the administrator learns why without reading the trace log.
void recordEnd(ServiceState& state, const std::string& line) {
  std::string reason = state.baseName + ": Runtime error, the service ends: " + line;
  {
    std::lock_guard guard(state.errors.lock);
    if (!state.errors.endReason.empty()) {
      return;
    }
    state.errors.endReason = reason;
  }
  reason += "\n";
  std::fputs(reason.c_str(), stderr);
  std::fflush(stderr);
}

ErrorAnswer handle(RuntimeError error, std::vector<TraceEntry> trace) {
  error.trace = std::move(trace);
  std::string report = common::errorReport(error);
  ServiceState* state = tHandler.state;
  if (state == nullptr) {
    // No handler installed in this thread: nothing of the service is known to report to.
    std::fputs(report.c_str(), stderr);
    throw ServiceAbort{};
  }
  report.resize(report.size() - 2);  // the entry ends the last line
  const std::string line = common::errorLine(error);
  traceReport(*state, report, line);

  const common::ErrorOutcome outcome = common::outcomeOf(error);
  if (outcome == common::ErrorOutcome::kFalse) {
    state->networkError = true;
  }
  if (outcome != common::ErrorOutcome::kEnd) {
    return outcome;
  }
  state->runFlag = false;
  recordEnd(*state, line);
  if (tHandler.role == ThreadRole::kPrint) {
    keepPrintFile(*state);
  }
  if (state->liveCoreThreads.load() == 0) {
    DEBBUCH(*state, "ERROR START");
    std::fprintf(stderr,
                 "%s: start failed: a run-time error stopped the start-up; its report is in %s (ERROR START).\n",
                 state->baseName.c_str(), state->dataFile(".deb").c_str());
    std::fflush(nullptr);
    std::_Exit(kExitRunTimeError);
  }
  throw ServiceAbort{};
}

// The callers an exception passed through, then those still active.
std::vector<TraceEntry> traceOfCaught() {
  std::vector<TraceEntry> trace = std::move(tUnwound);
  tUnwound.clear();
  for (TraceEntry& entry : callTrace()) {
    trace.push_back(std::move(entry));
  }
  return trace;
}

}  // namespace

std::string endReason(ServiceState& state) {
  std::lock_guard guard(state.errors.lock);
  return state.errors.endReason;
}

void traceRepeatedErrors(ServiceState& state) {
  std::string countLine;
  {
    std::lock_guard guard(state.errors.lock);
    if (state.errors.repeats > 0) {
      countLine = repeatLine(state.errors);
      state.errors.repeats = 0;
    }
  }
  if (!countLine.empty()) {
    DEBBUCH(state, countLine);
  }
}

ErrorAnswer MYERROR(const RuntimeError& error, std::source_location where) {
  std::vector<TraceEntry> trace = callTrace();
  if (!trace.empty()) {
    trace.front().line = where.line();  // the innermost caller failed here
  }
  return handle(error, trace);
}

void runGuarded(ServiceState& state, ThreadRole role, const std::function<void()>& body) {
  ERRORSYS(state, role);
  try {
    try {
      body();
    } catch (const std::exception&) {
      // DbfError and bad_alloc among them; a kill of the thread (ThreadKilled) is none and passes.
      handle(common::fromException(std::current_exception()), traceOfCaught());
    }
  } catch (const ServiceAbort&) {
    // The run flag is cleared; the thread ends here.
  }
}

}  // namespace service
