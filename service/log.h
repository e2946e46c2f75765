// The service's two log writers: the result log and the trace log in the data folder (the program
// folder until the data folder is known), under the shared named locks.
#pragma once

#include <string_view>

#include "common/log_writer.h"
#include "service/state.h"

namespace service {

// The service's job column in the trace log.
inline constexpr std::string_view kServiceJobCode = "000";

// One result-log entry. Within the first minute of a day (00:00) the entry goes to the trace log.
// An entry is one line; only a report of lines on purpose keeps its CR LF (common::LogLines::kKept).
void LOGBUCH(const ServiceState& state, std::string_view text, common::LogLines lines = common::LogLines::kOne);
// One trace-log entry with "000" in the job column.
void DEBBUCH(const ServiceState& state, std::string_view text, common::LogLines lines = common::LogLines::kOne);

}  // namespace service
