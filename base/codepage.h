// Code page conversions. Text inside the system is code page 850 (as in the tables); text that leaves
// it goes out as Windows-1252 or UTF-8 and comes back the same way. Full 256-entry tables; a character
// that the target cannot show becomes '?'. Bytes 0x00-0x7F are the same in all three.
#pragma once

#include <string>
#include <string_view>

namespace base {

std::string cp850ToCp1252(std::string_view text);
std::string cp1252ToCp850(std::string_view text);
std::string cp850ToUtf8(std::string_view text);
// Invalid UTF-8 sequences and characters outside code page 850 become '?' (one per sequence).
std::string utf8ToCp850(std::string_view text);

// Code page 850 <-> UTF-16 (the wide text of ODBC). A character outside code page 850 and a lone
// surrogate become '?'; a surrogate pair, one '?'.
std::u16string cp850ToUtf16(std::string_view text);
std::string utf16ToCp850(std::u16string_view text);

// The same for Windows-1252 <-> UTF-8 (the five unassigned 1252 bytes become '?').
std::string cp1252ToUtf8(std::string_view text);
std::string utf8ToCp1252(std::string_view text);

// True when the text is well-formed UTF-8 throughout (ASCII included).
bool isUtf8(std::string_view text);

}  // namespace base
