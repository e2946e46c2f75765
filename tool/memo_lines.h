// Splitting a text into lines as memo fields are shown: line breaks end a line, and a line longer than
// the width is wrapped at a word boundary (tabs expanded to the tab width).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The lines of a text, each trimmed of blanks on both sides (with keepIndent only at its end, so that
// the blanks a line begins with still place its text). A last line break does not start another line;
// an empty text has no lines.
std::vector<std::string> memoLines(std::string_view text, std::size_t width = 79, std::size_t tabWidth = 4,
                                   bool keepIndent = false);

}  // namespace tool
