// Tool runs: the service starts the job tool <dataFolder>/sys/telmic with a three-digit job code in a
// runner thread and waits for it there. Each kind of work has one runner slot, so that at most one
// tool process runs per slot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/state.h"

namespace service {

// The job name of a code the service starts; nothing for any other code.
std::optional<std::string_view> jobName(std::string_view code);
// The slot a code runs in (the general slot for codes the service does not start).
Slot slotOf(std::string_view code);

// The tool program: <dataFolder>/sys/telmic.
std::string toolProgram(const ServiceState& state);

// Whether a slot holds a runner whose tool has not ended.
bool slotBusy(const ServiceState& state, Slot slot);

// The first steps of a run, in the starting thread: with the run flag cleared "ERROR TOOL ENDE", for a
// code without a name "ERROR <code> start" (nothing); otherwise the due date the code keeps is moved
// on (in the INI file and the state) and the job name answered.
std::optional<std::string> prepareJob(ServiceState& state, std::string_view code);
// The rest of a run: listed in the running jobs, traced "<name> start", the tool run to its end (only
// when no one but root and the service's user can change it; else "ERROR PROGRAMM <tool>: <why>" and
// a sentence on standard error), traced "<name> ende", taken off the list again.
void runJob(ServiceState& state, const std::string& code, const std::string& name);
// A whole run in the calling thread; true when the tool was run.
bool TELMIC(ServiceState& state, std::string_view code);

// Starts the code in its slot when the slot is free: true when a runner was started.
bool startJob(ServiceState& state, std::string_view code);

}  // namespace service
