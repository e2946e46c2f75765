#include "service/timer.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/clock_date.h"
#include "platform/path/path.h"
#include "service/address_check.h"
#include "service/customer_export.h"
#include "service/error.h"
#include "service/log.h"
#include "service/runner.h"
#include "service/settings.h"

namespace service {
namespace {

using namespace std::chrono_literals;

// The intervals begin anew at each change of date, so one longer than a day never comes round; a
// week bounds the seconds whatever minutes the settings hold.
constexpr int kLongestMinutes = 7 * 24 * 60;

// How long after a stop the timer thread traces its end.
constexpr auto kEndAfterScanner = 250ms;

// The timer jobs work only from 07:00 to 19:59.
bool withinWorkingHours(int hour) { return hour > 6 && hour < 20; }

const char* codeOf(int timer) {
  switch (timer) {
    case 1: return "010";
    case 2: return "008";
    case 3: return "012";
    case 4: return "016";
    case 5: return "006";
    case 6: return "020";
    case 7: return "024";
  }
  return "";
}

}  // namespace

Timers::Timers(ServiceState& state) : state_(state), lastDate_(state.today()) {
  const int now = state.clock.now().secondsOfDay();
  auto add = [&](int number, int minutes, std::string value, const std::string& trace) {
    if (minutes <= 0) {
      return;
    }
    timers_.push_back({number, now, std::min(minutes, kLongestMinutes) * 60, std::move(value)});
    DEBBUCH(state_, trace);
  };
  const int address = GETINI(state, "INTERNET", "TEST", 0);
  add(1, address, "999.999.999.999", "TIMER 1 ADDR " + std::to_string(address) + " MIN");
  if (!state.portalDate.empty()) {
    const int portal = GETINI(state, "INTERNET", "SCAN", 10);
    add(2, portal, {}, "TIMER 2 SHOP " + std::to_string(portal) + " MIN");
  }
  if (TESTFTP(state)) {
    add(3, 10, {}, "TIMER 3 JOBS 10 MIN");
  }
  const int pdfScan = GETINI(state, "DRIVVE", "SCAN", 0);
  if (pdfScan > 0) {
    const std::string folder = GETINI(state, "DRIVVE", "PATH", state.dat2 + "\\ARC") + "\\";
    add(4, pdfScan, folder, "TIMER 4 SCAN " + std::to_string(pdfScan) + " MIN " + folder + "*.XML");
    if (!platform::path::exists(customerExportPath(state))) {
      TESTDBF(state);
    }
  }
  const int kelbrin = GETINI(state, "KELBRIN", "SCAN", 0);
  add(5, kelbrin, {}, "TIMER 5 SHOP " + std::to_string(kelbrin) + " MIN");
  const int vshop = GETINI(state, "VSHOP", "SCAN", 0);
  add(6, vshop, {}, "TIMER 6 SHOP " + std::to_string(vshop) + " MIN");
  const int alkashop = GETINI(state, "ALKASHOP", "SCAN", 0);
  add(7, alkashop, {}, "TIMER 7 SHOP " + std::to_string(alkashop) + " MIN");
}

void Timers::check() {
  const platform::clock::DateTime clockNow = state_.clock.now();
  const int now = clockNow.secondsOfDay();
  const base::Date today = common::dateOf(clockNow);
  if (today != lastDate_) {
    lastDate_ = today;
    for (Timer& timer : timers_) {
      timer.lastStart = now;
      if (timer.number == 4) {
        TESTDBF(state_);  // the capture product gets the day's customers
      }
    }
  }
  for (Timer& timer : timers_) {
    if (!state_.runFlag) {
      return;
    }
    if (now <= timer.lastStart + timer.interval) {
      continue;
    }
    switch (timer.number) {
      case 1: checkAddress(timer, now); break;
      case 4: checkPdfScan(timer, now); break;
      default: checkJob(timer, now); break;
    }
  }
}

std::chrono::milliseconds Timers::untilNextCheck() const {
  const platform::clock::DateTime now = state_.clock.now();
  const int64_t nowMs = static_cast<int64_t>(now.secondsOfDay()) * 1000 + now.millisecond;
  int64_t nextMs = int64_t{86400} * 1000;  // midnight
  for (const Timer& timer : timers_) {
    // Due once the seconds of the day are above last start plus interval.
    nextMs = std::min(nextMs, (static_cast<int64_t>(timer.lastStart) + timer.interval + 1) * 1000);
  }
  return std::chrono::milliseconds(std::clamp<int64_t>(nextMs - nowMs, 1000, 60000));
}

void Timers::checkAddress(Timer& timer, int now) {
  {
    std::lock_guard guard(state_.locks.timerSlot);
    const std::string address = IPNRINFO(state_);
    // A failed look-up gives the failure value, which is stored and reported like a new address: the
    // portal learns that the installation lost its address.
    if (address != timer.value) {
      if (!slotBusy(state_, Slot::kTimerJobs)) {
        SETINI(state_, "INTERNET", "ADDR", address);
        timer.value = address;
        startJob(state_, "010");
      } else {
        DEBBUCH(state_, "TIMER 1 WAIT");
      }
    }
  }
  timer.lastStart = now;
}

void Timers::checkJob(Timer& timer, int now) {
  if (!withinWorkingHours(state_.clock.now().hour)) {
    timer.lastStart = now;
    return;
  }
  std::lock_guard guard(state_.locks.timerSlot);
  if (!slotBusy(state_, Slot::kTimerJobs)) {
    timer.lastStart = now;
    startJob(state_, codeOf(timer.number));
  } else {
    DEBBUCH(state_, "TIMER " + std::to_string(timer.number) + " WAIT");
    timer.lastStart += 60;
  }
}

void Timers::checkPdfScan(Timer& timer, int now) {
  timer.lastStart = now;
  if (!withinWorkingHours(state_.clock.now().hour)) {
    return;
  }
  const std::vector<std::string> files = platform::path::listFiles(timer.value, "*.XML");
  if (files.empty()) {
    return;
  }
  for (const std::string& file : files) {
    DEBBUCH(state_, file);
  }
  std::lock_guard guard(state_.locks.timerSlot);
  if (!slotBusy(state_, Slot::kTimerJobs)) {
    timer.lastStart = now;
    startJob(state_, "016");
  }
}

void timerLoop(ServiceState& state) {
  Timers timers(state);
  if (timers.empty()) {
    DEBBUCH(state, "TIMER EMPTY");
    return;
  }
  const int stop[] = {state.runFlag.wakeFd()};
  while (state.runFlag) {
    timers.check();
    state.clock.waitFor(timers.untilNextCheck(), stop);
  }
  // The scanner sees the same stop at the same moment and traces its end at once: this end follows it
  // instead of meeting it at the trace log's lock, whose wait is a second (longer than the shutdown
  // waits for this thread).
  state.clock.sleepFor(kEndAfterScanner);
  DEBBUCH(state, "TIMER ENDE");
}

}  // namespace service
