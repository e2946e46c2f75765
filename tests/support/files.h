// Test files read and written with the standard library, not with the file module: what a test reads
// back is then read independently of the writer, and the file module's fault seam counts only the
// calls of the code under test.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tests::support {

// The whole file; empty when it is missing or unreadable.
std::string readFile(const std::filesystem::path& path);
// Replaces the file by bytes, making its folders as needed.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Lines split at LF, each without a CR before it; no empty last line for a final line end.
std::vector<std::string> splitLines(std::string_view text);

// The logs' line prefixes: "dd.mm.yy hh:mm:ss " and, in the trace log, the job column "000 ".
inline constexpr std::size_t kDateColumns = 18;
inline constexpr std::size_t kJobColumn = 4;
// The lines of a log's text with their first `skip` characters (the date and time columns) cut off.
std::vector<std::string> logTexts(std::string_view text, std::size_t skip = kDateColumns);

}  // namespace tests::support
