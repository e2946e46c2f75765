// Per-user notice files that the office application shows: <CDAT1>/INDEX/xx1<uuu>.ntx, plain text
// despite the extension. This is the one writer of notices for every job of the tool.
#pragma once

#include <string>
#include <string_view>

namespace tool {

// The notice file of a user number.
std::string noticeFile(std::string_view user);

// Appends CR LF, the notice, CR LF at the end of the user's file (created when missing), without a
// lock; appends of other jobs running at the same time stay whole. False when the file can be
// neither opened nor created: the notice is lost.
bool appendNotice(std::string_view user, std::string_view notice);

// The same for a user number taken from a setting (0 to 999, written with three digits). False,
// with nothing written, for a number outside that range.
bool appendNotice(long user, std::string_view notice);

// Creates the user's file (number 0 to 999) with the one notice, in the same form, only when the file
// does not exist yet (in any case of its name). False when it exists or cannot be created.
bool createNotice(long user, std::string_view notice);

}  // namespace tool
