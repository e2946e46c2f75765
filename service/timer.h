// The timer thread: seven interval timers, checked once a second, that start the timer jobs of the
// tool (address report, portal, FTP read, PDF scan, shop imports) in the timer-job slot.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "service/state.h"

namespace service {

struct Timer {
  int number = 0;
  int lastStart = 0;  // seconds since midnight
  int interval = 0;   // seconds
  std::string value;  // timer 1: the last public address; timer 4: the folder looked into
};

class Timers {
 public:
  // Sets the timers up from the settings (a timer whose setting is 0 is left out), traced.
  explicit Timers(ServiceState& state);

  bool empty() const { return timers_.empty(); }
  const std::vector<Timer>& timers() const { return timers_; }

  // One check at the state clock's time: restarts every timer at a change of date, then starts the
  // jobs of the timers whose interval has passed.
  void check();
  // Clock time from now until the next check can start something: the first timer's interval passed,
  // or midnight, when the timers start afresh. At least a second (the checks' step) and at most a
  // minute, so that a clock set to another time is followed soon.
  std::chrono::milliseconds untilNextCheck() const;

 private:
  void checkAddress(Timer& timer, int now);
  void checkJob(Timer& timer, int now);
  void checkPdfScan(Timer& timer, int now);

  ServiceState& state_;
  std::vector<Timer> timers_;
  base::Date lastDate_;
};

// The timer thread's body: sets the timers up ("TIMER EMPTY" and end when none), checks them whenever
// one is due while the run flag is set (a cleared flag ends the wait at once), traces "TIMER ENDE".
void timerLoop(ServiceState& state);

}  // namespace service
