// Conversions of files and lines that come from or go to outside parties.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tool {

// Conversion numbers of DAT2TYP.
inline constexpr int kOemToAnsi = 1;  // code page 850 -> Windows 1252
inline constexpr int kAnsiToOem = 2;  // Windows 1252 -> code page 850
inline constexpr int kOemToUtf8 = 3;  // code page 850 -> UTF-8
inline constexpr int kUtf8ToOem = 4;  // UTF-8 -> code page 850

// The text of a file converted by number (any other number leaves the characters as they are); when
// the result holds no CR LF at all, every LF becomes CR LF.
std::string convertText(std::string_view text, int conversion);

// Rewrites a file in place in another encoding. The new content goes to a temporary file that is
// renamed over the old one, so a failure leaves the file as it was. Failures are trace lines.
void DAT2TYP(std::string_view file, int conversion);

// Drops double quotes and, inside quoted fields, the separator.
std::string CSV2TXT(std::string_view line, char separator);

// The whole content of a file named the tool's way (FILETOSTR on toolPath); "" when it is missing, a
// folder or cannot be read.
std::string FILE2STR(std::string_view file);

// UCS-2 big-endian <-> UTF-8. With target nullptr only the length is counted, so that the caller can
// size the buffer. ucs2 ignores a last odd byte; utf8 takes sequences of one to three bytes, and a byte
// that cannot begin one, or a sequence that is cut off or broken, becomes the unit 0x00 0x3F ("?").
std::size_t ucs2_to_utf8(const unsigned char* source, std::size_t length, unsigned char* target);
std::size_t utf8_to_ucs2(const unsigned char* source, std::size_t length, unsigned char* target);
std::string UCS2TOUTF8(std::string_view ucs2);
std::string UTF8TOUCS2(std::string_view utf8);

}  // namespace tool
