// The service's timer and scanner threads.
#pragma once

#include "service/state.h"

namespace service {

// Thread bodies; each runs while the run flag is set and traces its end.
void TIMER(ServiceState& state);
void SCAN(ServiceState& state);

// Starts the timer or scanner thread under the error handler, counted as a live core thread for as
// long as its body runs.
void startTimerThread(ServiceState& state);
void startScannerThread(ServiceState& state);

}  // namespace service
