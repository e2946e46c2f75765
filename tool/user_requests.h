// User job requests: files <uuu>*.JOB in the folder TMP of the data folder, a two-digit request code on
// the first line and its parameters below. Each is read, deleted, run, and answered with a notice in
// the user's notice file.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The notice that answers a request (lines as read from its file); "" when the request answers none.
// Runs the request's job.
std::string runRequest(const std::vector<std::string>& lines);

// Works off every request file present at its start. Always true.
bool SCANJOB();

}  // namespace tool
