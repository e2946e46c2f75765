// The tool's two logs in the data folder: results (korvan.log) and trace (korvan.deb, with the job
// code as passed on the command line in its job column). The line format and the named locks are the
// ones the service writes with.
#pragma once

#include <string_view>

#include "common/log_writer.h"

namespace tool {

// An entry is one line; only a report of lines on purpose keeps its CR LF (common::LogLines::kKept).
void LOGBUCH(std::string_view text, common::LogLines lines = common::LogLines::kOne);
void DEBBUCH(std::string_view text, common::LogLines lines = common::LogLines::kOne);
// A program or library that others than root and this user may change, not run or loaded
// (platform::trust): "ERROR PROGRAMM <file>: <why>" in the result log and a sentence naming the file
// and why on standard error.
void refuseProgram(std::string_view file, std::string_view refusal);
// LOGBUCH for a line to be said once where what records that it was said may be lost with a kill or
// may not be writable (a claim): written unless the result log's last entries (its last 64 KiB) hold
// that line already. A line said long ago may be said again; a missing line would be worse.
void logResultOnce(std::string_view text);
// Without a text nothing is written.
inline void LOGBUCH() {}
inline void DEBBUCH() {}

using common::MY_LOCK;
using common::MY_UNLOCK;

}  // namespace tool
