// ASCII letter case, trimming and replacing. Text inside the system is code page 850: only 'a'-'z' and 'A'-'Z'
// change case, every byte above 0x7F passes unchanged (the C library's toupper would follow the locale).
#pragma once

#include <string>
#include <string_view>

namespace base {

constexpr char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
void upperAsciiInPlace(std::string& text);

// Equal, or beginning with, regardless of ASCII letter case.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Without the blanks (' ' only) at both ends; tabs and line ends stay.
std::string trimBlanks(std::string_view text);
// Without blanks and tabs at both ends (the white space of header lines).
std::string trimBlanksTabs(std::string_view text);
// Without blanks, tabs, CR and LF at both ends.
std::string trimWhitespace(std::string_view text);
// Without blanks at the end only (xBase RTRIM).
std::string_view trimBlanksRight(std::string_view text);

// Every occurrence of `from`, left to right, replaced by `to` (STRTRAN); an empty `from` changes nothing.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace base
