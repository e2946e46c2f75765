// The PDF writer's own small helpers: colour values, the header's time, file positions and sizes.
// Tokens and counts are base/tokens.h, FILETOSTR common/file_text.h, RUNEXTERNAL common/program_start.h.
#pragma once

#include <string>
#include <string_view>

namespace output::pdf {

// The handle's current position.
long long FILEPOS(int fd);

// The character's code / 255 with two decimals, four characters wide ("0.00", "0.50", "1.00").
std::string CHR_RGB(char c);

// "hh:mm:ss" -> "hh:mmam" / "hh:mmpm" (hours above 12 counted from 1, blank-padded: " 1:05pm").
std::string TIMEASAMPM(std::string_view time);

// Size in bytes; 0 for a missing file.
long long FILESIZE(std::string_view file);

}  // namespace output::pdf
