// The tool's two logs in the data folder: results (korvan.log) and trace (korvan.deb, with the job
// code as passed on the command line in its job column). The line format and the named locks are the
// ones the service writes with.
#pragma once

#include <string_view>

#include "common/log_writer.h"

namespace tool {

void LOGBUCH(std::string_view text);
void DEBBUCH(std::string_view text);
// Without a text nothing is written.
inline void LOGBUCH() {}
inline void DEBBUCH() {}

using common::MY_LOCK;
using common::MY_UNLOCK;

}  // namespace tool
