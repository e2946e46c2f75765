// Time in tests: a local time from its text, and the programs' clock of this test process
// (KORVAN_FAKE_CLOCK), for libraries that read the programs' clock.
#pragma once

#include <string>

#include "platform/clock/clock.h"

namespace tests::support {

// "YYYY-MM-DD hh:mm:ss" as a local time (a test failure for any other text).
platform::clock::DateTime at(const std::string& text);

// The file KORVAN_FAKE_CLOCK names for this process, named (and the variable set) on the first call,
// which must come before the programs' clock is first read: it is chosen once per process. The file is
// removed at the end of the process.
const std::string& processClockFile();
// The programs' time from now on: "YYYY-MM-DD hh:mm:ss", running at speed times real time (0 stands).
void setProcessClock(const std::string& time, double speed = 1);

}  // namespace tests::support
