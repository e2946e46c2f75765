// Small text helpers shared by both programs. Letter case is changed for ASCII letters only: text
// inside the system is code page 850, and its bytes above 0x7F must pass unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// Without the blanks (' ' only) at both ends; tabs and line ends stay.
std::string trimBlanks(std::string_view text);
// Without blanks and tabs at both ends (the white space of header lines).
std::string trimBlanksTabs(std::string_view text);
// Without blanks, tabs, CR and LF at both ends.
std::string trimWhitespace(std::string_view text);

// 'a'-'z' become 'A'-'Z'; every other byte stays.
std::string upperAscii(std::string_view text);
// 'A'-'Z' become 'a'-'z'; every other byte stays.
std::string lowerAscii(std::string_view text);

// Every occurrence of each secret replaced by "***" (empty secrets ignored), for texts that go into
// logs and messages.
std::string maskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace common
