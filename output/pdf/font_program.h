// The TrueType font program that a document embeds. A ".ttf" file (any letter case) is deflated here;
// any other file is taken as an already deflated program. Either way the program is checked to be a
// whole TrueType font (table directory inside the file, the tables a PDF reader needs), so that a
// damaged file is left out instead of making the document unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace output::pdf {

struct FontProgram {
  std::string stream;    // the deflated program, as written to the file
  uint64_t length1 = 0;  // its length before deflating
};

struct FontProgramResult {
  std::optional<FontProgram> program;
  std::string error;
};

FontProgramResult loadFontProgram(std::string_view file, int zipLevel);

// Empty when the bytes are a usable TrueType font, else the reason.
std::string checkTrueType(std::string_view bytes);

}  // namespace output::pdf
