// Today's date and the time of day as the programs show them, read from a clock (the dates themselves
// are base/date.h, below every layer that has a clock).
#pragma once

#include <string>

#include "base/date.h"
#include "platform/clock/clock.h"

namespace common {

// Today and the time of day of a clock ("hh:mm:ss", TIME()).
base::Date today(const platform::clock::Clock& clock);
base::Date dateOf(const platform::clock::DateTime& t);
std::string timeText(const platform::clock::DateTime& t);

}  // namespace common
