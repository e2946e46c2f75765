// Per-user notice files that the office application shows: <CDAT1>/INDEX/xx1<uuu>.ntx, plain text.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// The notice file of a user number.
std::string noticeFile(std::string_view user);

// Appends CR LF, the notice, CR LF at the end of the user's file (created when missing), without a
// lock. False when the file can be neither opened nor created: the notice is lost.
bool appendNotice(std::string_view user, std::string_view notice);

}  // namespace tool
